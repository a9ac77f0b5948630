#pragma once
// The local disks and their free space.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <vector>

#include "platform/os_error.h"

namespace tarvo::platform {

struct Volume {
    // Where the volume is mounted, always ending with a separator (C:\, D:\Games\Extra\, /home/).
    std::filesystem::path mount_point;
    // The volume's total free bytes (not the per-user figure).
    std::uint64_t available_bytes = 0;
};

// Fixed and removable volumes, one entry per mount point, in the system's enumeration order
// (on POSIX the order of /proc/self/mountinfo). Volumes of size 0, network file systems and
// volumes whose queries fail are left out.
std::vector<Volume> list_volumes();

// Total free bytes of the volume that holds the existing path.
std::expected<std::uint64_t, OsError> volume_free_space(const std::filesystem::path& path);

}  // namespace tarvo::platform
