#pragma once
// The system's cryptographic random source.

#include <cstddef>
#include <expected>
#include <span>

#include "platform/os_error.h"

namespace tarvo::platform {

// Fills the buffer with bytes from the system random source (ProcessPrng/BCryptGenRandom,
// getrandom).
std::expected<void, OsError> system_random(std::span<std::byte> buffer);

}  // namespace tarvo::platform
