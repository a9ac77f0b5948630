#pragma once
// A new file that only its owner may open: for secrets such as the staff's private key.

#include <expected>
#include <filesystem>
#include <string_view>

#include "platform/os_error.h"

namespace tarvo::platform {

// Creates `path` (already-exists when the name is taken; nothing is ever replaced) with access
// for its owner alone (mode 0600; on Windows a protected access list that grants the current user
// alone), writes `content` and flushes it. When a write or the flush fails, the new file is
// removed again.
std::expected<void, OsError> write_owner_only_file(const std::filesystem::path& path, std::string_view content);

}  // namespace tarvo::platform
