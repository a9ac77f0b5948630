/*
 * Fills the whole buffer from getrandom, going on after short counts and signal interruptions; an
 * empty buffer succeeds without a system call.
 */
#include "platform/random.h"

#include <cerrno>
#include <sys/random.h>

namespace tarvo::platform {

std::expected<void, OsError> system_random(std::span<std::byte> buffer) {
    while (!buffer.empty()) {
        const ssize_t count = ::getrandom(buffer.data(), buffer.size(), 0);
        if (count < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(last_os_error(os_operation::random));
        }
        buffer = buffer.subspan(static_cast<std::size_t>(count));
    }
    return {};
}

}  // namespace tarvo::platform
