#pragma once
// The floor a measurement is held against: the plain copies, flushes and SHA-256 passes the same
// work cannot do without, run as shell commands (cp, sync, sha256sum) one step at a time, in the
// same run and on the same files as the measurement.

#include <string>

namespace bench {

class FloorSteps {
public:
    // Runs the command through the shell, prints "  {label}: {wall} s wall, {cpu} s cpu" and adds
    // its wall-clock time to the total; false if it failed.
    bool run(const std::string& label, const std::string& command);
    double total_seconds() const { return total_seconds_; }

private:
    double total_seconds_ = 0;
};

}  // namespace bench
