#include "platform/file_lock.h"

#include <fcntl.h>

#include <limits>

namespace tarvo::platform {

std::expected<void, OsError> try_lock_last_byte(const File& file) {
    struct flock lock{};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = std::numeric_limits<off_t>::max();
    lock.l_len = 1;
    // Locks of an open file description conflict with every other description of the file, in
    // this process too, and end with the description, like Windows byte-range locks.
    if (::fcntl(file.native_handle(), F_OFD_SETLK, &lock) != 0)
        return std::unexpected(last_os_error(os_operation::lock, file.path()));
    return {};
}

}  // namespace tarvo::platform
