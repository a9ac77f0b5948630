#include "bench_process.h"

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

namespace bench {
namespace {

constexpr const char* wall_marker = " s wall";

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

std::string self_command(const char* self, const std::string& arguments) {
    return shell_quoted(self) + " " + arguments;
}

// The number right before " s wall" in a report line.
std::optional<double> reported_wall_seconds(const std::string& line) {
    const std::size_t marker = line.rfind(wall_marker);
    if (marker == std::string::npos) return std::nullopt;
    const std::size_t start = line.rfind(' ', marker - 1);
    if (start == std::string::npos) return std::nullopt;
    return std::strtod(line.c_str() + start + 1, nullptr);
}

struct PipeCloser {
    void operator()(FILE* pipe) const { pclose(pipe); }
};

}  // namespace

Measurement::Measurement() : wall_start_(std::chrono::steady_clock::now()), cpu_start_(cpu_seconds()) {}

void Measurement::report(const std::string& label) const {
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wall_start_;
    std::printf("%s: %.3f%s, %.3f s cpu, peak %.1f MiB\n", label.c_str(), wall.count(), wall_marker,
                cpu_seconds() - cpu_start_, static_cast<double>(usage_now().ru_maxrss) / 1024.0);
    std::fflush(stdout);
}

bool run_self(const char* self, const std::string& arguments) {
    return std::system(self_command(self, arguments).c_str()) == 0;
}

std::optional<double> run_self_timed(const char* self, const std::string& arguments) {
    std::fflush(stdout);
    FILE* raw = popen(self_command(self, arguments).c_str(), "r");
    if (raw == nullptr) return std::nullopt;
    std::unique_ptr<FILE, PipeCloser> pipe(raw);
    std::optional<double> wall;
    std::string line;
    for (int c = std::fgetc(raw); c != EOF; c = std::fgetc(raw)) {
        line.push_back(static_cast<char>(c));
        if (c != '\n') continue;
        std::fputs(line.c_str(), stdout);
        if (auto reported = reported_wall_seconds(line)) wall = reported;
        line.clear();
    }
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
    if (pclose(pipe.release()) != 0) return std::nullopt;
    return wall;
}

std::string shell_quoted(const std::filesystem::path& path) {
    std::string quoted = "'";
    for (const char c : path.string()) {
        if (c == '\'') quoted += "'\\''";
        else quoted.push_back(c);
    }
    quoted.push_back('\'');
    return quoted;
}

void print_load(const char* when) {
    std::ifstream averages("/proc/loadavg");
    double one = 0, five = 0, fifteen = 0;
    averages >> one >> five >> fifteen;
    std::printf("load %s: %.2f %.2f %.2f (1, 5, 15 min)\n", when, one, five, fifteen);
    std::fflush(stdout);
}

}  // namespace bench
