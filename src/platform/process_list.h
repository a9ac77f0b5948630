#pragma once
// A snapshot of the running processes: each one's name and, where the system lets it be read,
// the full path of its executable.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/os_error.h"

namespace tarvo::platform {

struct RunningProcess {
    // The name as the system reports it (UTF-8; anything else replaced by U+FFFD).
    std::string name;
    // Absent when the path cannot be read (another user's process, a protected one).
    std::optional<std::filesystem::path> executable;
};

// Fails only when no snapshot can be taken at all; a process that ends meanwhile is left out.
std::expected<std::vector<RunningProcess>, OsError> list_processes();

}  // namespace tarvo::platform
