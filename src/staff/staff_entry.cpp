// The staff program's entry.
#include "platform/program.h"
#include "staff_program.h"

int tarvo::platform::program_main(std::vector<OsString> arguments) {
    return tarvo::staff::run_staff_program(arguments);
}
