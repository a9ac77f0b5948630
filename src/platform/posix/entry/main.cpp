// The process entry: hands the arguments after the program name to the program.
#include "platform/program.h"

int main(int argc, char** argv) {
    std::vector<tarvo::platform::OsString> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    return tarvo::platform::program_main(std::move(arguments));
}
