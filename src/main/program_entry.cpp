// The program's entry: the whole program with the product's own settings.
#include "platform/program.h"
#include "program_run.h"

int tarvo::platform::program_main(std::vector<OsString> arguments) { return tarvo::run_program(arguments); }
