#pragma once
// SHA-256 of a file's content.

#include <cstddef>
#include <filesystem>
#include <string>

#include "failures/failure.h"

namespace tarvo {

// The size of the one buffer a file is hashed through.
inline constexpr std::size_t kHashBufferSize = 131072;

// 64 lower-case hexadecimal digits. The file is opened sharing read, write and delete, so a file
// that another program has open for writing is still read. Failures: "HASH_OPEN: {path}" with
// the system error beneath; a read error is the plain system error.
Result<std::string> sha256_file(const std::filesystem::path& path);

}  // namespace tarvo
