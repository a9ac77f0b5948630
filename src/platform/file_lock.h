#pragma once
// Byte-range locks shared with the launchers: every holder of a lock file contends for its last
// addressable byte, beyond any content the file may have.

#include <expected>

#include "platform/file.h"
#include "platform/os_error.h"

namespace tarvo::platform {

// Takes an exclusive lock on the last byte of the file's addressable range without waiting
// (Windows: LockFileEx on byte 2^64-1; POSIX: an open-file-description lock on the last byte
// off_t reaches). Fails with the system's error when another holder has it, or the call fails.
// The lock lasts until the file is closed. The file must be open for writing.
std::expected<void, OsError> try_lock_last_byte(const File& file);

}  // namespace tarvo::platform
