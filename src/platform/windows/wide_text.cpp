/*
 * Wraps the Win32 conversions between UTF-16 and UTF-8, calling each one twice: first without a
 * buffer to learn the length, then to fill a string of exactly that size. Both conversions to
 * UTF-8 share one helper and differ only in the flag they pass, which decides whether an unpaired
 * surrogate is replaced or fails the call.
 */
#include "platform/windows/wide_text.h"

#include <windows.h>

namespace tarvo::platform::windows {
namespace {

std::string convert(std::wstring_view wide, DWORD flags, bool& ok) {
    ok = true;
    // The Win32 call reports a length of zero as an error, so empty text has to succeed here
    // first.
    if (wide.empty()) return {};
    const int length =
        WideCharToMultiByte(CP_UTF8, flags, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    if (length <= 0) {
        ok = false;
        return {};
    }
    std::string out(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, flags, wide.data(), static_cast<int>(wide.size()), out.data(), length, nullptr,
                        nullptr);
    return out;
}

}  // namespace

std::string to_utf8(std::wstring_view wide) {
    bool ok = true;
    return convert(wide, 0, ok);
}

bool to_utf8_exact(std::wstring_view wide, std::string& out) {
    bool ok = true;
    out = convert(wide, WC_ERR_INVALID_CHARS, ok);
    return ok;
}

std::wstring to_wide(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (length <= 0) return {};
    std::wstring out(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), length);
    return out;
}

}  // namespace tarvo::platform::windows
