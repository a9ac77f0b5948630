// Stands in for the client or a launcher in tests: it runs, doing nothing, until it is ended.
// It gives up by itself after a while so that a test that dies cannot leave it behind for long:
// after two minutes, or after the number of seconds given as its one argument.

#include <chrono>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv) {
    const long seconds = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 120;
    std::this_thread::sleep_for(std::chrono::seconds(seconds > 0 ? seconds : 0));
    return 0;
}
