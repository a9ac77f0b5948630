// The process entry: hands the arguments after the program name to the program.
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "platform/program.h"

namespace {

// A standard stream the parent left closed is opened on the null device. Otherwise the first file
// the run opens (the event log) would take its number, and console text would be written into it.
void open_closed_standard_streams() {
    for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
        if (::fcntl(descriptor, F_GETFD) != -1) continue;
        // The lowest free number is this one, as every number below it is open by now.
        const int opened = ::open("/dev/null", descriptor == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened != -1 && opened != descriptor) ::close(opened);
    }
}

}  // namespace

int main(int argc, char** argv) {
    open_closed_standard_streams();
    // Output to a reader that has gone is a failed write the program ignores, as on Windows, not a
    // signal that ends the process in the middle of a run.
    std::signal(SIGPIPE, SIG_IGN);

    std::vector<tarvo::platform::OsString> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    return tarvo::platform::program_main(std::move(arguments));
}
