/*
 * Folds "A" to "Z" byte by byte without consulting the locale, so accented letters in UTF-8 match
 * only when their bytes are identical.
 */
#include "transaction/ascii_case.h"

#include <algorithm>

namespace tarvo {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string ascii_lower(std::string_view text) {
    std::string result(text);
    std::ranges::transform(result, result.begin(), lower);
    return result;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace tarvo
