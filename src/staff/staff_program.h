#pragma once
// The whole staff program after the process entry. Returns the process exit code.

#include <span>
#include <string>

#include "platform/program.h"

namespace tarvo::staff {

enum StaffExitCode : int {
    kStaffExitClean = 0,
    // A patch would fail, the log has damaged lines, or the input could not be read at all.
    kStaffExitProblems = 1,
    kStaffExitCommandLine = 2,
};

struct StaffSettings {
    std::string legacy_1135_sha256;
};

// The product passes its build settings; tests may pass others.
int run_staff_program(std::span<const platform::OsString> arguments);
int run_staff_program(std::span<const platform::OsString> arguments, const StaffSettings& settings);

}  // namespace tarvo::staff
