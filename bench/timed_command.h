#pragma once
// Shell commands timed one by one: the floors that measurements are held against are the plain
// copies, flushes and SHA-256 passes of the same work, run with cp, sync and sha256sum on the same
// files in the same run.

#include <optional>
#include <string>

namespace bench {

// Runs the command through the shell and prints "  {label}: {wall} s wall, {cpu} s cpu"; its
// wall-clock seconds, or nothing if it failed.
std::optional<double> timed_command(const std::string& label, const std::string& command);

}  // namespace bench
