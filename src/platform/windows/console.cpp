#include "platform/console.h"

#include <windows.h>
#include <algorithm>

#include "platform/windows/wide_text.h"

namespace tarvo::platform {
namespace {

std::expected<HANDLE, OsError> standard_handle(DWORD which) {
    const HANDLE handle = GetStdHandle(which);
    if (handle == INVALID_HANDLE_VALUE) return std::unexpected(last_os_error(os_operation::console_handle));
    if (handle == nullptr) return std::unexpected(OsError{ERROR_INVALID_HANDLE, os_operation::console_handle});
    return handle;
}

bool is_console(HANDLE handle) {
    DWORD mode = 0;
    return GetConsoleMode(handle, &mode) != 0;
}

std::expected<void, OsError> write_console(HANDLE handle, std::string_view bytes) {
    // A console shows UTF-16 exactly, whatever its code page and however the text is split.
    const std::wstring wide = windows::to_wide(bytes);
    std::wstring_view rest = wide;
    while (!rest.empty()) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 16384));
        if (!WriteConsoleW(handle, rest.data(), chunk, &written, nullptr))
            return std::unexpected(last_os_error(os_operation::console_write));
        rest.remove_prefix(written);
    }
    return {};
}

std::expected<void, OsError> write_bytes(HANDLE handle, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1U << 20));
        if (!WriteFile(handle, bytes.data(), chunk, &written, nullptr))
            return std::unexpected(last_os_error(os_operation::console_write));
        bytes.remove_prefix(written);
    }
    return {};
}

std::expected<void, OsError> write_standard(DWORD which, std::string_view bytes) {
    const auto handle = standard_handle(which);
    if (!handle) return std::unexpected(handle.error());
    return is_console(*handle) ? write_console(*handle, bytes) : write_bytes(*handle, bytes);
}

std::expected<std::string, OsError> read_console_line(HANDLE handle) {
    // One character at a time, so that nothing after the line is taken from the input.
    std::wstring line;
    for (;;) {
        wchar_t character = 0;
        DWORD count = 0;
        if (!ReadConsoleW(handle, &character, 1, &count, nullptr))
            return std::unexpected(last_os_error(os_operation::console_read));
        if (count == 0) break;
        line.push_back(character);
        if (character == L'\n') break;
    }
    return windows::to_utf8(line);
}

std::expected<std::string, OsError> read_byte_line(HANDLE handle) {
    std::string line;
    for (;;) {
        char byte = 0;
        DWORD count = 0;
        if (!ReadFile(handle, &byte, 1, &count, nullptr)) {
            // The writing end of a pipe closed: the input has ended.
            if (GetLastError() == ERROR_BROKEN_PIPE) break;
            return std::unexpected(last_os_error(os_operation::console_read));
        }
        if (count == 0) break;
        line.push_back(byte);
        if (byte == '\n') break;
    }
    return line;
}

}  // namespace

void set_console_output_utf8() { SetConsoleOutputCP(CP_UTF8); }

std::expected<void, OsError> write_standard_output(std::string_view bytes) {
    return write_standard(STD_OUTPUT_HANDLE, bytes);
}

std::expected<void, OsError> write_standard_error(std::string_view bytes) {
    return write_standard(STD_ERROR_HANDLE, bytes);
}

std::expected<std::string, OsError> read_standard_input_line() {
    const auto handle = standard_handle(STD_INPUT_HANDLE);
    if (!handle) return std::unexpected(handle.error());
    return is_console(*handle) ? read_console_line(*handle) : read_byte_line(*handle);
}

bool standard_input_is_console() {
    const auto handle = standard_handle(STD_INPUT_HANDLE);
    return handle && is_console(*handle);
}

bool standard_output_is_console() {
    const auto handle = standard_handle(STD_OUTPUT_HANDLE);
    return handle && is_console(*handle);
}

}  // namespace tarvo::platform
