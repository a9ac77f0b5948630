/*
 * Turns a Windows error code into an ErrorCause with readable UTF-8 text, the code, the operation
 * and the path. system_message asks Windows for the UTF-16 text, utf8_of converts it, and
 * os_error_cause appends the code. last_os_error_cause takes the calling thread's last error, so
 * it must run before another API call replaces that value.
 */
#include <windows.h>

#include <string>

#include "grf/common/grf_error.h"

namespace grf {
namespace {

std::string utf8_of(const wchar_t* wide, int length) {
    // This first call only measures; zero, which also means failure, gives an empty string.
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0) WideCharToMultiByte(CP_UTF8, 0, wide, length, text.data(), bytes, nullptr, nullptr);
    return text;
}

std::string system_message(std::int32_t code) {
    wchar_t* buffer = nullptr;
    // ALLOCATE_BUFFER makes Windows store a pointer through the buffer argument, hence the cast,
    // and LocalFree must release it.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (length != 0 && buffer != nullptr) text = utf8_of(buffer, static_cast<int>(length));
    if (buffer != nullptr) LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (text.empty()) return "Unknown error " + std::to_string(code);
    return text;
}

}  // namespace

ErrorCause os_error_cause(std::int32_t code, std::string_view operation, const std::filesystem::path& path) {
    return ErrorCause{system_message(code) + " (os error " + std::to_string(code) + ")", code, std::string(operation),
                      path};
}

ErrorCause last_os_error_cause(std::string_view operation, const std::filesystem::path& path) {
    const auto code = static_cast<std::int32_t>(GetLastError());  // read before anything else can change it
    return os_error_cause(code, operation, path);
}

}  // namespace grf
