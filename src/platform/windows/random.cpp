/*
 * Fills the caller's buffer from the system's preferred random generator, in pieces because the
 * call counts in a ULONG. On failure the buffer may be partly filled, and the error carries an
 * NTSTATUS, not a Win32 code.
 */
#include "platform/random.h"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>

namespace tarvo::platform {

std::expected<void, OsError> system_random(std::span<std::byte> buffer) {
    while (!buffer.empty()) {
        const auto count = static_cast<ULONG>(std::min<std::size_t>(buffer.size(), 1u << 30));
        const NTSTATUS status =
            BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(buffer.data()), count, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
        if (!BCRYPT_SUCCESS(status))
            return std::unexpected(OsError{static_cast<std::int32_t>(status), os_operation::random});
        buffer = buffer.subspan(count);
    }
    return {};
}

}  // namespace tarvo::platform
