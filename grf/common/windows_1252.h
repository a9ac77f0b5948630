#pragma once
// The WHATWG Windows-1252 codec for archive entry names: every byte value decodes to one
// character and encodes back to the same byte.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "grf/common/bytes.h"

namespace grf {

// The bytes as UTF-8 text. Never fails.
std::string decode_windows_1252(std::span<const std::uint8_t> bytes);

// The UTF-8 text as Windows-1252 bytes, or nothing when the text is not valid UTF-8 or holds a
// character that the table has no byte for.
std::optional<Bytes> encode_windows_1252(std::string_view utf8_text);

}  // namespace grf
