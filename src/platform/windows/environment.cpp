#include "platform/environment.h"

#include <windows.h>
#include <string>

namespace tarvo::platform {
namespace {

// GetTempPath2W exists only on recent Windows versions; older ones offer GetTempPathW alone.
using GetTempPathFunction = DWORD(WINAPI*)(DWORD, LPWSTR);

GetTempPathFunction temp_path_function() {
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (kernel != nullptr) {
        if (const FARPROC newer = GetProcAddress(kernel, "GetTempPath2W"))
            return reinterpret_cast<GetTempPathFunction>(reinterpret_cast<void*>(newer));
    }
    return &GetTempPathW;
}

}  // namespace

std::optional<std::filesystem::path> profile_folder() {
    const wchar_t* name = L"USERPROFILE";
    // The size asked for counts the terminating null, so a variable set to nothing answers 1.
    const DWORD needed = GetEnvironmentVariableW(name, nullptr, 0);
    if (needed == 0) return std::nullopt;
    std::wstring value(needed, L'\0');
    const DWORD length = GetEnvironmentVariableW(name, value.data(), needed);
    if (length >= needed) return std::nullopt;
    value.resize(length);
    return std::filesystem::path(value);
}

std::expected<std::filesystem::path, OsError> temporary_folder() {
    const GetTempPathFunction get_temp_path = temp_path_function();
    std::wstring buffer(MAX_PATH + 1, L'\0');
    for (;;) {
        const DWORD length = get_temp_path(static_cast<DWORD>(buffer.size()), buffer.data());
        if (length == 0) return std::unexpected(last_os_error(os_operation::temporary_folder));
        if (length < buffer.size()) {
            buffer.resize(length);
            return std::filesystem::path(buffer);
        }
        buffer.resize(length + 1);
    }
}

}  // namespace tarvo::platform
