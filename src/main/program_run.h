#pragma once
// The whole program after the process entry: console, command line, game folder, event log, the
// run, the closing report and pause. Returns the process exit code.

#include <span>

#include "platform/program.h"
#include "run_repair.h"

namespace tarvo {

enum ExitCode : int {
    kExitSuccess = 0,
    kExitRunFailed = 1,
    kExitCommandLine = 2,
    kExitNoLog = 3,
    // "--diagnose --verify" found damaged or missing files and named them.
    kExitClientDamaged = 4,
};

// The product passes its build settings; a test program may point the run at another patch host.
int run_program(std::span<const platform::OsString> arguments, const RunSettings& settings = {});

}  // namespace tarvo
