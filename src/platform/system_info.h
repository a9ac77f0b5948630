#pragma once
// What the support staff need to know about the machine: the system's name, its kernel version
// and the physical memory.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "platform/os_error.h"

namespace tarvo::platform {

// The system's long name (the registry's product name on Windows, PRETTY_NAME of os-release
// elsewhere), UTF-8; absent when it cannot be read.
std::optional<std::string> system_name();

// The kernel's version text (the build number on Windows, the uname release elsewhere), UTF-8;
// absent when it cannot be read.
std::optional<std::string> kernel_version();

// Total physical memory in bytes.
std::expected<std::uint64_t, OsError> total_memory();

}  // namespace tarvo::platform
