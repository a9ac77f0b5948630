#pragma once
// Whether an entry of the file system is there, told apart from not being able to look.

#include <filesystem>

#include "failures/failure.h"

namespace tarvo {

// True when the entry's own metadata (links not followed) can be read, false when the system
// reports it not found (the entry or one of its folders is missing). Any other error of the query
// fails with that OS error: an entry the tool cannot see must never pass for an absent one, or it
// could be overwritten, deleted or forgotten.
Result<bool> entry_exists(const std::filesystem::path& path);

}  // namespace tarvo
