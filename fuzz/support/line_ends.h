#pragma once
// Text variants that readers of line-based files must treat alike.

#include <string>
#include <string_view>

namespace tarvo::fuzz {

// The text with every line feed preceded by a carriage return.
std::string with_crlf_line_ends(std::string_view text);

}  // namespace tarvo::fuzz
