#pragma once
// Shell commands timed one by one: the floors that measurements are held against are the plain
// copies, flushes and SHA-256 passes of the same work, run with cp, sync and sha256sum on the same
// files in the same run.

#include <optional>
#include <string>

#include "timing.h"

namespace bench {

// Runs the command through the shell and prints "  {label}: {wall} s wall, {cpu} s cpu"; its
// times, or nothing if it failed.
std::optional<Timing> timed_command(const std::string& label, const std::string& command);

// The run of the shortest wall-clock time of `runs` runs of the command; nothing when one failed.
std::optional<Timing> best_timed_command(const std::string& label, const std::string& command, int runs);

}  // namespace bench
