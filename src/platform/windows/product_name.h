#pragma once
// The product name the registry reports, corrected for Windows 11, which still registers itself
// as "Windows 10".

#include <string>
#include <string_view>

namespace tarvo::platform::windows {

// `product_name` with "Windows 10 " read as "Windows 11 " when `build_number` is a decimal
// number of at least 22000 (the first Windows 11 build).
std::string corrected_product_name(std::string product_name, std::string_view build_number);

}  // namespace tarvo::platform::windows
