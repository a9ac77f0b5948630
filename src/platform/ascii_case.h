#pragma once
// Letter case of ASCII only, as the game's file names and the system's fixed names are compared:
// "A"-"Z" against "a"-"z", every other byte as it is.

#include <string>
#include <string_view>

namespace tarvo::platform {

char ascii_lower(char c);
std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);

bool ascii_iequals(std::string_view a, std::string_view b);

}  // namespace tarvo::platform
