#pragma once
// Putting a file in place: copy to a temporary file beside the destination, flush, rename over the
// destination; with a fallback for a running executable, which cannot be replaced but can be
// renamed away.

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>

#include "failures/failure.h"
#include "platform/file.h"
#include "product/product_names.h"

namespace tarvo {

// The only files that may be moved aside when they cannot be replaced in place (compared
// ignoring ASCII case).
inline constexpr std::array<std::string_view, 4> kRetirableExecutables = product::kGameExecutables;

// True when `name` is one of kRetirableExecutables ignoring ASCII case (the whole text).
bool is_retirable_executable(std::string_view name);

// Copies `source` over `destination` through a flushed temporary file in the destination's folder
// and returns the published file, still open (sharing read, write and delete); the caller keeps
// or closes it. When the rename is refused with access denied and the destination is a
// retirable executable, the old file is first renamed to `retire` (which must not exist) and the
// new one published under the destination's name. Failures: "COPY_PARENT", "COPY_TEMP_CREATE",
// "COPY_BYTES", "COPY_SYNC", "COPY_REPLACE", "EXE_RETIRE_PATH_REQUIRED",
// "EXE_RETIRE_ALREADY_EXISTS", "EXE_RETIRE_PARENT", "EXE_RETIRE_RENAME", "EXE_PUBLISH_RENAME",
// "EXE_RESTORE_RENAME" (the only one after which the destination name may be missing), link
// failures and plain system errors. The temporary file never outlives a failure.
Result<platform::File> copy_file_replace(const std::filesystem::path& source, const std::filesystem::path& destination,
                                         const std::optional<std::filesystem::path>& retire);

}  // namespace tarvo
