// The whole program as users start it, with the loopback test server's trusted listener as its
// patch host (TARVO_TEST_PROGRAM_BASE_URL, fixed when the tests are configured).
#include "platform/program.h"
#include "program_run.h"

int tarvo::platform::program_main(std::vector<OsString> arguments) {
    RunSettings settings;
    settings.patch_base_url = TARVO_TEST_PROGRAM_BASE_URL;
    return run_program(arguments, settings);
}
