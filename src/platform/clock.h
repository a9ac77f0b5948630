#pragma once
// The two clocks of the system: wall time for records and names, monotonic time for durations.

#include <cstdint>

namespace tarvo::platform {

// Whole milliseconds since 1970-01-01 00:00 UTC; 0 when the system clock is set before 1970.
std::uint64_t system_time_ms();

// Milliseconds from an arbitrary fixed start; never affected by changes of the system clock.
std::int64_t monotonic_ms();

}  // namespace tarvo::platform
