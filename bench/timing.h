#pragma once
// A measured time: wall clock and processor time. On a shared machine the wall-clock time waits for
// other programs too; the processor time shows the work itself.

namespace bench {

struct Timing {
    double seconds = 0;
    double cpu_seconds = 0;

    Timing& operator+=(const Timing& other) {
        seconds += other.seconds;
        cpu_seconds += other.cpu_seconds;
        return *this;
    }
};

}  // namespace bench
