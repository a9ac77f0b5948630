#pragma once
// Replacing a file's whole content durably: temporary file, flush, rename over the target.

#include <filesystem>
#include <span>
#include <string_view>

#include "failures/failure.h"

namespace tarvo {

// Link check on the target, then its parent folder and missing ancestors are created (a failure
// is the plain system error), then the bytes go to a temporary file beside the target, which is
// flushed and renamed over it. Failures: the link check's, "WRITE_PARENT", "WRITE_TEMP_CREATE",
// "WRITE_BYTES", "WRITE_SYNC", "WRITE_REPLACE" (system error beneath); the temporary file never
// outlives a failure and the target is then untouched.
Status write_file_atomic(const std::filesystem::path& target, std::span<const std::byte> bytes);
inline Status write_file_atomic(const std::filesystem::path& target, std::string_view bytes) {
    return write_file_atomic(target, std::as_bytes(std::span(bytes)));
}

}  // namespace tarvo
