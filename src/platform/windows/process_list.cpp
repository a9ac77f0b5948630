/*
 * Walks a snapshot of the system's processes and returns the name of each and, where access
 * permits, its executable path. executable_of tries two queries, the one with fewer rights first.
 * A process whose path cannot be had stays in the list without one, while a failed snapshot or
 * walk fails the whole call.
 */
#include "platform/process_list.h"

#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <memory>
#include <type_traits>

#include "platform/windows/wide_text.h"

namespace tarvo::platform {
namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using OwnedHandle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

// Counted in characters, one more than the longest extended-length path, to leave room for the
// NUL.
constexpr DWORD kLongPath = 32768;

std::optional<std::filesystem::path> image_path_by_query(HANDLE process) {
    std::wstring path(kLongPath, L'\0');
    DWORD length = kLongPath;
    // The length goes in as the buffer's size and comes back as the path's length without the NUL.
    if (!QueryFullProcessImageNameW(process, 0, path.data(), &length) || length == 0) return std::nullopt;
    path.resize(length);
    return std::filesystem::path(path);
}

std::optional<std::filesystem::path> image_path_by_module(HANDLE process) {
    std::wstring path(kLongPath, L'\0');
    const DWORD length = GetModuleFileNameExW(process, nullptr, path.data(), kLongPath);
    // A path that does not fit is cut short and the buffer's size is returned, so a length that
    // reaches it is refused.
    if (length == 0 || length >= kLongPath) return std::nullopt;
    path.resize(length);
    return std::filesystem::path(path);
}

// The limited right suffices for the image name of most processes, including elevated ones;
// the module query needs more rights and serves where the first query is refused.
std::optional<std::filesystem::path> executable_of(DWORD process_id) {
    if (const OwnedHandle limited{OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id)}) {
        if (std::optional<std::filesystem::path> path = image_path_by_query(limited.get())) return path;
    }
    if (const OwnedHandle full{OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, process_id)}) {
        return image_path_by_module(full.get());
    }
    return std::nullopt;
}

}  // namespace

std::expected<std::vector<RunningProcess>, OsError> list_processes() {
    const HANDLE raw = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    // A failed snapshot is INVALID_HANDLE_VALUE, not null. OwnedHandle would take it for a real
    // handle and close it, so it is checked first.
    if (raw == INVALID_HANDLE_VALUE) return std::unexpected(last_os_error(os_operation::list_processes));
    const OwnedHandle snapshot{raw};

    std::vector<RunningProcess> processes;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the size is set beforehand.
    entry.dwSize = sizeof entry;
    if (!Process32FirstW(snapshot.get(), &entry)) {
        const OsError error = last_os_error(os_operation::list_processes);
        if (error.code == ERROR_NO_MORE_FILES) return processes;
        return std::unexpected(error);
    }
    do {
        RunningProcess process;
        process.name = windows::to_utf8(entry.szExeFile);
        process.executable = executable_of(entry.th32ProcessID);
        processes.push_back(std::move(process));
    } while (Process32NextW(snapshot.get(), &entry));
    // Process32NextW returns false both at the end and on failure, and only the last error tells
    // them apart. After a failure the partial list is dropped.
    const OsError end = last_os_error(os_operation::list_processes);
    if (end.code != ERROR_NO_MORE_FILES) return std::unexpected(end);
    return processes;
}

}  // namespace tarvo::platform
