/*
 * Reads the Windows product name and build number from the registry and the memory size from the
 * system. system_name combines the first two, since the build number decides whether the product
 * name needs correcting. A registry value that cannot be read gives no result instead of an error.
 */
#include "platform/system_info.h"

#include <windows.h>

#include "platform/windows/product_name.h"
#include "platform/windows/wide_text.h"

namespace tarvo::platform {
namespace {

constexpr const wchar_t* kCurrentVersionKey = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

std::optional<std::string> read_registry_text(const wchar_t* value_name) {
    // The first call has no buffer and only asks for the size, in bytes.
    DWORD bytes = 0;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, kCurrentVersionKey, value_name, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) !=
        ERROR_SUCCESS)
        return std::nullopt;
    // One spare character guarantees a NUL at the end. A value of 12 bytes gets 7 characters, so
    // 14 bytes are offered to the second call.
    std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
    bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    if (RegGetValueW(HKEY_LOCAL_MACHINE, kCurrentVersionKey, value_name, RRF_RT_REG_SZ, nullptr, text.data(), &bytes) !=
        ERROR_SUCCESS)
        return std::nullopt;
    // The stored size counts the terminating NUL; a value may also end early.
    text.resize(wcsnlen(text.c_str(), text.size()));
    return windows::to_utf8(text);
}

}  // namespace

std::optional<std::string> system_name() {
    std::optional<std::string> product = read_registry_text(L"ProductName");
    if (!product) return std::nullopt;
    return windows::corrected_product_name(std::move(*product), kernel_version().value_or(""));
}

std::optional<std::string> kernel_version() { return read_registry_text(L"CurrentBuildNumber"); }

std::expected<std::uint64_t, OsError> total_memory() {
    MEMORYSTATUSEX status{};
    // GlobalMemoryStatusEx fails unless the length is set first.
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) return std::unexpected(last_os_error(os_operation::memory_status));
    return status.ullTotalPhys;
}

}  // namespace tarvo::platform
