// The whole program as users start it, with the patch host taken from the environment
// (TARVO_CRASH_RUN_BASE_URL) instead of the build setting, so that it reaches the loopback test
// server. Without that variable it refuses to run (exit code 2, as for a bad command line).
#include <cstdlib>

#include "platform/program.h"
#include "program_run.h"

int tarvo::platform::program_main(std::vector<OsString> arguments) {
    const char* base_url = std::getenv("TARVO_CRASH_RUN_BASE_URL");
    if (base_url == nullptr) return kExitCommandLine;
    RunSettings settings;
    settings.patch_base_url = base_url;
    return run_program(arguments, settings);
}
