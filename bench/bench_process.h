#pragma once
// What the whole-process benchmarks share: each measurement runs in a process of its own (started
// by the same executable) so that its peak memory is its own, and reports one line. The machine
// may be shared: processor time is reported beside the wall-clock time, and the load beside both.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace bench {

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

// Runs this executable again and passes its output through; the wall-clock seconds of the last
// line it reported, or nothing when it failed or reported nothing.
std::optional<double> run_self_timed(const char* self, const std::string& arguments);

// The path as one shell word.
std::string shell_quoted(const std::filesystem::path& path);

// Prints "load {when}: " and the system's load averages over 1, 5 and 15 minutes.
void print_load(const char* when);

}  // namespace bench
