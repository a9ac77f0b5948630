#include "grf_bench_process.h"

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

namespace grf::bench {
namespace {

rusage usage_now() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage;
}

double seconds(const timeval& time) { return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6; }

double cpu_seconds() {
    const rusage usage = usage_now();
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

Measurement::Measurement() : wall_start_(std::chrono::steady_clock::now()), cpu_start_(cpu_seconds()) {}

void Measurement::report(const std::string& label) const {
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wall_start_;
    std::printf("%s: %.3f s wall, %.3f s cpu, peak %.1f MiB\n", label.c_str(), wall.count(), cpu_seconds() - cpu_start_,
                static_cast<double>(usage_now().ru_maxrss) / 1024.0);
    std::fflush(stdout);
}

bool run_self(const char* self, const std::string& arguments) {
    std::string command = "'";
    command += self;
    command += "' ";
    command += arguments;
    return std::system(command.c_str()) == 0;
}

}  // namespace grf::bench
