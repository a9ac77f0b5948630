#include "platform/clock.h"

#include <ctime>

namespace tarvo::platform {
namespace {

std::int64_t milliseconds(const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1000 + time.tv_nsec / 1'000'000;
}

}  // namespace

std::uint64_t system_time_ms() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const std::int64_t ms = milliseconds(now);
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::int64_t monotonic_ms() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return milliseconds(now);
}

}  // namespace tarvo::platform
