#pragma once
// SHA-256 of a file's content.

#include <cstddef>
#include <filesystem>
#include <string>

#include "failures/failure.h"
#include "platform/file.h"

namespace tarvo {

// The size of the one buffer a file is hashed through.
inline constexpr std::size_t kHashBufferSize = 131072;

// 64 lower-case hexadecimal digits. The file is opened sharing read, write and delete, so a file
// that another program has open for writing is still read. Failures: "HASH_OPEN: {path}" with
// the system error beneath; a read error is the plain system error.
Result<std::string> sha256_file(const std::filesystem::path& path);

// Opens a file as sha256_file does, failing as it does, for sha256_open_file to hash later.
Result<platform::File> open_for_hashing(const std::filesystem::path& path);

// The SHA-256 of the whole content of an open file, read through it from its start; a read or
// seek error is the plain system error.
Result<std::string> sha256_open_file(platform::File& file);

// Reads a file just written back through its own handle and fails unless its content has the
// SHA-256 `expected` (the digest of what was handed to the writes): the disk must hold exactly
// those bytes. The mismatch is the message link "conteudo relido difere do gravado", which the
// caller wraps in the code of its own write.
Status prove_written(platform::File& file, std::string_view expected);

}  // namespace tarvo
