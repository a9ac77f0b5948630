/*
 * Takes an exclusive lock on the single byte at offset 2^64 - 1, and fails at once instead of
 * waiting when another handle holds it.
 */
#include "platform/file_lock.h"

#include <windows.h>

namespace tarvo::platform {

std::expected<void, OsError> try_lock_last_byte(const File& file) {
    OVERLAPPED last_byte{};
    last_byte.Offset = 0xFFFFFFFFu;
    last_byte.OffsetHigh = 0xFFFFFFFFu;
    if (!LockFileEx(file.native_handle(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &last_byte))
        return std::unexpected(last_os_error(os_operation::lock, file.path()));
    return {};
}

}  // namespace tarvo::platform
