// The process entry: hands the arguments after the program name, as UTF-16 split by the C
// runtime's standard rules, to the program.
#include "platform/program.h"

int wmain(int argc, wchar_t** argv) {
    std::vector<tarvo::platform::OsString> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    return tarvo::platform::program_main(std::move(arguments));
}
