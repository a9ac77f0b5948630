#pragma once
// Strict UTF-8 reading for the archive library (target names, entry names given as text).

#include <cstddef>
#include <optional>
#include <string_view>

namespace grf {

// Reads one well-formed UTF-8 sequence at `pos` (which must be inside the text) and advances
// past it; nothing when the sequence is ill-formed (overlong, surrogate, beyond U+10FFFF, cut).
std::optional<char32_t> next_utf8_code_point(std::string_view text, std::size_t& pos);

bool is_valid_utf8(std::string_view text);

}  // namespace grf
