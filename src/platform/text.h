#pragma once
// Conversions between OS paths and the UTF-8 text the system prints and logs.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarvo::platform {

// The path as UTF-8 text; anything that is not valid Unicode becomes U+FFFD.
std::string path_to_text(const std::filesystem::path& path);

// The path as UTF-8 text, or nothing when it is not valid Unicode.
std::optional<std::string> path_to_exact_text(const std::filesystem::path& path);

// An OS path from UTF-8 text (the text is assumed valid UTF-8).
std::filesystem::path path_from_text(std::string_view utf8);

// Replaces every ill-formed UTF-8 sequence by U+FFFD (maximal subparts, as WHATWG decoders do).
std::string sanitize_utf8(std::string_view bytes);

// True when the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

}  // namespace tarvo::platform
