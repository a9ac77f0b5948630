/*
 * Lowercases UTF-8 text by way of UTF-16, under the invariant locale so that the user's language
 * settings do not change the result.
 */
#include "platform/text_case.h"

#include <windows.h>

#include "platform/text.h"
#include "platform/windows/wide_text.h"

namespace tarvo::platform {

std::string lowercase_text(std::string_view utf8) {
    const std::wstring wide = windows::to_wide(sanitize_utf8(utf8));
    if (wide.empty()) return {};
    // Without an output buffer this returns only the length needed.
    const int length = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, wide.data(), static_cast<int>(wide.size()),
                                     nullptr, 0, nullptr, nullptr, 0);
    // If the mapping cannot be sized, the text comes back with its case unchanged.
    if (length <= 0) return windows::to_utf8(wide);
    std::wstring lower(static_cast<std::size_t>(length), L'\0');
    LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, wide.data(), static_cast<int>(wide.size()), lower.data(),
                  length, nullptr, nullptr, 0);
    return windows::to_utf8(lower);
}

}  // namespace tarvo::platform
