#include "platform/volumes.h"

#include <windows.h>

#include <string>

namespace tarvo::platform {
namespace {

// The volume's mount points (C:\, D:\Games\Extra\), each ending with a backslash.
std::vector<std::wstring> mount_points_of(const wchar_t* volume_name) {
    std::wstring buffer(MAX_PATH, L'\0');
    DWORD needed = 0;
    while (!GetVolumePathNamesForVolumeNameW(volume_name, buffer.data(), static_cast<DWORD>(buffer.size()), &needed)) {
        // Another try makes sense only if the buffer will grow, which also keeps the loop from
        // repeating without progress.
        if (GetLastError() != ERROR_MORE_DATA || needed <= buffer.size()) return {};
        buffer.resize(needed);
    }
    std::vector<std::wstring> mount_points;
    // The names lie end to end, each closed by a NUL, with an empty name last. After "C:\" the
    // pointer moves 3 + 1 = 4 characters.
    for (const wchar_t* name = buffer.c_str(); *name != L'\0'; name += mount_points.back().size() + 1)
        mount_points.emplace_back(name);
    return mount_points;
}

bool is_local_disk(const std::wstring& mount_point) {
    const UINT type = GetDriveTypeW(mount_point.c_str());
    return type == DRIVE_FIXED || type == DRIVE_REMOVABLE;
}

}  // namespace

std::vector<Volume> list_volumes() {
    std::vector<Volume> volumes;
    wchar_t volume_name[MAX_PATH + 1] = {};
    const HANDLE search = FindFirstVolumeW(volume_name, MAX_PATH + 1);
    if (search == INVALID_HANDLE_VALUE) return volumes;
    do {
        const std::vector<std::wstring> mount_points = mount_points_of(volume_name);
        // In a do-while, continue goes to the condition, so a skipped volume still advances the
        // search.
        if (mount_points.empty() || !is_local_disk(mount_points.front())) continue;
        ULARGE_INTEGER user_free{}, total{}, total_free{};
        if (!GetDiskFreeSpaceExW(mount_points.front().c_str(), &user_free, &total, &total_free) || total.QuadPart == 0)
            continue;
        for (const std::wstring& mount_point : mount_points)
            volumes.push_back(Volume{std::filesystem::path(mount_point), total_free.QuadPart});
    } while (FindNextVolumeW(search, volume_name, MAX_PATH + 1));
    FindVolumeClose(search);
    return volumes;
}

std::expected<std::uint64_t, OsError> volume_free_space(const std::filesystem::path& path) {
    ULARGE_INTEGER user_free{}, total{}, total_free{};
    if (!GetDiskFreeSpaceExW(path.c_str(), &user_free, &total, &total_free))
        return std::unexpected(last_os_error(os_operation::free_space, path));
    // Free space on the whole volume; user_free can be smaller where quotas apply.
    return total_free.QuadPart;
}

}  // namespace tarvo::platform
