#include "platform/clock.h"

#include <windows.h>

namespace tarvo::platform {

std::uint64_t system_time_ms() {
    // FILETIME counts 100-nanosecond steps since 1601-01-01 00:00 UTC.
    constexpr std::uint64_t kUnixEpochAsFileTime = 116'444'736'000'000'000ULL;
    FILETIME now{};
    GetSystemTimePreciseAsFileTime(&now);
    const std::uint64_t ticks = (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    if (ticks < kUnixEpochAsFileTime) return 0;
    return (ticks - kUnixEpochAsFileTime) / 10'000;
}

std::int64_t monotonic_ms() { return static_cast<std::int64_t>(GetTickCount64()); }

}  // namespace tarvo::platform
