#pragma once
// Replacing a file's whole content durably: temporary file, flush, rename over the target.

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "failures/failure.h"

namespace tarvo {

// Link check on the target, then its parent folder and missing ancestors are created (a failure
// is the plain system error), then the bytes go to a temporary file beside the target, which is
// flushed, read back and renamed over it. Returns the SHA-256 of `bytes`, taken in memory, which
// the file on disk was proven to hold. Failures: the link check's, "WRITE_PARENT",
// "WRITE_TEMP_CREATE", "WRITE_BYTES" (also when the file reads back other bytes),
// "WRITE_SYNC", "WRITE_REPLACE" (system error beneath); the temporary file never outlives a
// failure and the target is then untouched.
Result<std::string> write_file_atomic(const std::filesystem::path& target, std::span<const std::byte> bytes);
inline Result<std::string> write_file_atomic(const std::filesystem::path& target, std::string_view bytes) {
    return write_file_atomic(target, std::as_bytes(std::span(bytes)));
}

}  // namespace tarvo
