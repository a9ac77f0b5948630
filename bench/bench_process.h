#pragma once
// What the whole-process benchmarks share: each measurement runs in a process of its own (started
// by the same executable) so that its peak memory is its own, and reports one line. The machine
// may be shared: processor time is reported beside the wall-clock time, and the load beside both.
// Peak memory is the process's peak resident size from the start of the measurement on (Linux:
// the peak is reset then), so that preparing the inputs does not count.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "timing.h"

namespace bench {

class Measurement {
public:
    // Hands freed heap back to the system, resets the peak resident size and starts the clocks.
    Measurement();
    // Prints "{label}: {wall} s wall, {cpu} s cpu, peak {MiB} MiB".
    void report(const std::string& label) const;

private:
    std::chrono::steady_clock::time_point wall_start_;
    double cpu_start_ = 0;
};

// Runs this executable again with the arguments; false if it failed.
bool run_self(const char* self, const std::string& arguments);

// What a child process reported on its last report line.
struct Reported {
    Timing timing;
    double peak_mib;
};

// Runs this executable again and passes its output through; what the last report line said, or
// nothing when it failed or reported nothing.
std::optional<Reported> run_self_timed(const char* self, const std::string& arguments);

// The run of the shortest wall-clock time of several, with its peak memory; nothing once a run has
// failed.
struct Best {
    std::optional<Reported> best;
    bool failed = false;
    void take(const std::optional<Reported>& run);
    bool ok() const { return !failed && best.has_value(); }
};

// The path as one shell word.
std::string shell_quoted(const std::filesystem::path& path);

// Prints "{label} io:" and the process's own input and output counters as /proc/self/io gives
// them (rchar, wchar, read_bytes, write_bytes, cancelled_write_bytes).
void print_own_io(const char* label);

// Prints "load {when}: " and the system's load averages over 1, 5 and 15 minutes.
void print_load(const char* when);

}  // namespace bench
