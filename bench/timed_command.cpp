/*
 * Times shell commands by reading the wall clock and the children's processor time before and
 * after each run. Repeated runs stop at the first failure, so a best time is given only if all of
 * them succeeded.
 */
#include "timed_command.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace bench {
namespace {

double seconds(const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

// Processor time of every finished child process, the shell's commands included.
double children_cpu_seconds() {
    // The system adds up the usage of all children already waited for, so one command's share is
    // the difference between two readings.
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

std::optional<Timing> timed_command(const std::string& label, const std::string& command) {
    const double cpu_start = children_cpu_seconds();
    const auto wall_start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) {
        std::printf("  %s: failed (%s)\n", label.c_str(), command.c_str());
        return std::nullopt;
    }
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wall_start;
    const Timing timing{wall.count(), children_cpu_seconds() - cpu_start};
    std::printf("  %s: %.3f s wall, %.3f s cpu\n", label.c_str(), timing.seconds, timing.cpu_seconds);
    std::fflush(stdout);
    return timing;
}

// Both times come from the run with the shortest wall clock, even if another used less processor
// time. With `runs` at 0 the result is empty.
std::optional<Timing> best_timed_command(const std::string& label, const std::string& command, int runs) {
    std::optional<Timing> best;
    for (int run = 0; run < runs; ++run) {
        const auto timing = timed_command(label, command);
        if (!timing) return std::nullopt;
        if (!best || timing->seconds < best->seconds) best = timing;
    }
    return best;
}

}  // namespace bench
