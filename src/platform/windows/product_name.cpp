/*
 * Parses the build number strictly, then rewrites the product name in place from left to right if
 * the build is new enough.
 */
#include "platform/windows/product_name.h"

#include <charconv>
#include <cstdint>

namespace tarvo::platform::windows {
namespace {

constexpr std::uint64_t kFirstWindows11Build = 22000;

bool is_windows_11_build(std::string_view build_number) {
    std::uint64_t build = 0;
    const char* end = build_number.data() + build_number.size();
    const auto [stop, error] = std::from_chars(build_number.data(), end, build);
    // The whole text must be one number: "22631" passes, "19045" is too low, and "22631.1" or an
    // overflowing number fails.
    return !build_number.empty() && error == std::errc() && stop == end && build >= kFirstWindows11Build;
}

}  // namespace

std::string corrected_product_name(std::string product_name, std::string_view build_number) {
    if (!is_windows_11_build(build_number)) return product_name;
    // The trailing space belongs to the match, so a name that ends in "Windows 10" is left alone.
    constexpr std::string_view kOld = "Windows 10 ";
    constexpr std::string_view kNew = "Windows 11 ";
    for (std::size_t at = product_name.find(kOld); at != std::string::npos;
         at = product_name.find(kOld, at + kNew.size()))
        product_name.replace(at, kOld.size(), kNew);
    return product_name;
}

}  // namespace tarvo::platform::windows
