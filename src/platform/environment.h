#pragma once
// The parts of the process environment the system reads.

#include <expected>
#include <filesystem>
#include <optional>

#include "platform/os_error.h"

namespace tarvo::platform {

// The user's profile folder as the environment names it ("USERPROFILE" on Windows, HOME
// elsewhere), unchanged; nothing when the variable is not set.
std::optional<std::filesystem::path> profile_folder();

// The user's temporary folder (GetTempPath2W, else GetTempPathW on Windows; TMPDIR, else /tmp).
std::expected<std::filesystem::path, OsError> temporary_folder();

}  // namespace tarvo::platform
