/*
 * Converts between native paths and UTF-8 text; path_to_exact_text returns nothing when the exact
 * conversion fails, while path_to_text has no way to report a failure.
 */
#include "platform/text.h"

#include "platform/windows/wide_text.h"

namespace tarvo::platform {

std::string path_to_text(const std::filesystem::path& path) { return windows::to_utf8(path.native()); }

std::optional<std::string> path_to_exact_text(const std::filesystem::path& path) {
    std::string out;
    if (!windows::to_utf8_exact(path.native(), out)) return std::nullopt;
    return out;
}

std::filesystem::path path_from_text(std::string_view utf8) { return std::filesystem::path(windows::to_wide(utf8)); }

}  // namespace tarvo::platform
