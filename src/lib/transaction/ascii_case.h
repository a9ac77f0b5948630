#pragma once
// Comparison of names ignoring ASCII case only, as the game's file names are compared.

#include <string>
#include <string_view>

namespace tarvo {

// The text with "A"-"Z" turned into "a"-"z"; every other byte unchanged.
std::string ascii_lower(std::string_view text);

bool ascii_iequals(std::string_view a, std::string_view b);

}  // namespace tarvo
