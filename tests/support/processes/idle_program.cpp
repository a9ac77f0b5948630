// Stands in for the client or a launcher in tests: it runs, doing nothing, until it is ended.
// It gives up by itself after a while so that a test that dies cannot leave it behind for long.

#include <chrono>
#include <thread>

int main() {
    std::this_thread::sleep_for(std::chrono::minutes(2));
    return 0;
}
