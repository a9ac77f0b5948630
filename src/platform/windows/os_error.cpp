/*
 * Turns the calling thread's last Win32 error into an OsError tagged with an operation and a path,
 * and turns an error code into UTF-8 system text. last_os_error has to follow the failed call
 * directly, since a later API call may overwrite the code.
 */
#include "platform/os_error.h"

#include <windows.h>

#include "platform/windows/wide_text.h"

namespace tarvo::platform {

OsError last_os_error(std::string_view operation, const std::filesystem::path& path) {
    const auto code = static_cast<std::int32_t>(GetLastError());  // read before anything else can change it
    return OsError{code, operation, path};
}

std::string os_error_message(std::int32_t code) {
    wchar_t* buffer = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text;
    if (length != 0 && buffer != nullptr) text.assign(buffer, length);
    // FormatMessageW allocated this buffer, so LocalFree must release it, and only after the text
    // is copied.
    if (buffer != nullptr) LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r')) text.pop_back();
    if (text.empty()) return "Unknown error " + std::to_string(code);
    return windows::to_utf8(text);
}

}  // namespace tarvo::platform
