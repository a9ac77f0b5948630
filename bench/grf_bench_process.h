#pragma once
// What the GRF benchmarks share: each measurement runs in a process of its own (started by the
// same executable) so that its peak memory is its own, and reports one line. The machine may be
// shared: processor time is reported beside the wall-clock time.

#include <chrono>
#include <string>

namespace grf::bench {

class Measurement {
public:
    // Starts the clocks.
    Measurement();
    // Prints "{label}: {wall} s wall, {cpu} s cpu, peak {MiB} MiB".
    void report(const std::string& label) const;

private:
    std::chrono::steady_clock::time_point wall_start_;
    double cpu_start_;
};

// Runs this executable again with the arguments; false if it failed.
bool run_self(const char* self, const std::string& arguments);

}  // namespace grf::bench
