/*
 * Measures a piece of work in one process and carries the figures to its parent as text. In the
 * child, a Measurement resets the peak and starts the clocks when constructed, and report prints
 * one line. In the parent, run_self_timed starts the child through the shell, echoes its output
 * and parses that line back, and Best keeps the fastest of several such results. The printed
 * format is therefore the protocol between the two processes.
 */
#include "bench_process.h"

#include <malloc.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string_view>

namespace bench {
namespace {

// Both report, which prints these markers, and reported_by, which searches for them, use the same
// constants, so the wording can change here without breaking the parsing.
constexpr const char* kWallMarker = " s wall";
constexpr const char* kCpuMarker = " s cpu";
constexpr const char* kPeakMarker = ", peak ";

rusage usage_now() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage;
}

double seconds(const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

double cpu_seconds() {
    const rusage usage = usage_now();
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Only the program's path is quoted here; the arguments reach the shell as they are, so callers
// quote each path in them with shell_quoted.
std::string self_command(const char* self, const std::string& arguments) {
    return shell_quoted(self) + " " + arguments;
}

// The number right before `marker` in the line, if the marker is there.
std::optional<double> number_before(const std::string& line, std::string_view marker) {
    const std::size_t at = line.rfind(marker);
    if (at == std::string::npos || at == 0) return std::nullopt;
    // The search runs back from the number's last digit: in "a: 1.250 s wall" it stops at the
    // space after the colon, and strtod reads 1.250 up to the next space.
    const std::size_t start = line.rfind(' ', at - 1);
    return std::strtod(line.c_str() + (start == std::string::npos ? 0 : start + 1), nullptr);
}

// The wall-clock and processor seconds (right before " s wall" and " s cpu") and the peak (the
// number after ", peak ") of a report line.
std::optional<Reported> reported_by(const std::string& line) {
    const auto wall = number_before(line, kWallMarker);
    const auto cpu = number_before(line, kCpuMarker);
    const std::size_t peak = line.rfind(kPeakMarker);
    if (!wall || !cpu || peak == std::string::npos) return std::nullopt;
    return Reported{{*wall, *cpu}, std::strtod(line.c_str() + peak + std::string_view(kPeakMarker).size(), nullptr)};
}

// The process's peak resident size in MiB since the last reset ("VmHWM" of /proc/self/status).
double peak_resident_mib() {
    std::ifstream status("/proc/self/status");
    const std::string field = "VmHWM:";
    std::string line;
    // The field is in KiB and stod stops at the unit, so "VmHWM: 2048 kB" gives 2.0.
    while (std::getline(status, line))
        if (line.starts_with(field)) return std::stod(line.substr(field.size())) / 1024.0;
    // Without that field, this falls back to the peak of the process's whole life, which the reset
    // does not lower.
    return static_cast<double>(usage_now().ru_maxrss) / 1024.0;
}

void reset_peak_resident() {
    // Trimming comes first because the reset peak starts from what is resident at that moment,
    // freed heap included.
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct PipeCloser {
    void operator()(FILE* pipe) const { pclose(pipe); }
};

}  // namespace

Measurement::Measurement() {
    // Done before either clock is read, so the trimming is not part of the measured time.
    reset_peak_resident();
    wall_start_ = std::chrono::steady_clock::now();
    cpu_start_ = cpu_seconds();
}

void Measurement::report(const std::string& label) const {
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wall_start_;
    std::printf("%s: %.3f%s, %.3f%s%s%.1f MiB\n", label.c_str(), wall.count(), kWallMarker, cpu_seconds() - cpu_start_,
                kCpuMarker, kPeakMarker, peak_resident_mib());
    std::fflush(stdout);
}

bool run_self(const char* self, const std::string& arguments) {
    return std::system(self_command(self, arguments).c_str()) == 0;
}

std::optional<Reported> run_self_timed(const char* self, const std::string& arguments) {
    std::fflush(stdout);
    FILE* raw = popen(self_command(self, arguments).c_str(), "r");
    if (raw == nullptr) return std::nullopt;
    std::unique_ptr<FILE, PipeCloser> pipe(raw);
    std::optional<Reported> reported;
    std::string line;
    for (int c = std::fgetc(raw); c != EOF; c = std::fgetc(raw)) {
        line.push_back(static_cast<char>(c));
        if (c != '\n') continue;
        std::fputs(line.c_str(), stdout);
        // A later report line replaces an earlier one, and other lines leave the result alone.
        if (auto report = reported_by(line)) reported = report;
        line.clear();
    }
    // Output after the last newline is still passed through, but is not searched for a report.
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
    // Releasing the pipe keeps PipeCloser from closing it a second time. A non-zero exit discards
    // even a report that was already parsed.
    if (pclose(pipe.release()) != 0) return std::nullopt;
    return reported;
}

void Best::take(const std::optional<Reported>& run) {
    // One failed run marks the whole series for good, whatever the other runs gave. Equal times
    // keep the earlier run.
    failed = failed || !run;
    if (run && (!best || run->timing.seconds < best->timing.seconds)) best = run;
}

std::string shell_quoted(const std::filesystem::path& path) {
    std::string quoted = "'";
    for (const char c : path.string()) {
        // Within single quotes the shell treats only the quote itself specially, so it is closed,
        // escaped and reopened: it's becomes 'it'\''s'.
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted.push_back(c);
    }
    quoted.push_back('\'');
    return quoted;
}

void print_own_io(const char* label) {
    std::ifstream io("/proc/self/io");
    std::string line;
    std::printf("%s io:", label);
    while (std::getline(io, line))
        if (line.starts_with("rchar") || line.starts_with("wchar") || line.contains("_bytes"))
            std::printf(" %s", line.c_str());
    std::printf("\n");
    std::fflush(stdout);
}

void print_load(const char* when) {
    std::ifstream averages("/proc/loadavg");
    double one = 0, five = 0, fifteen = 0;
    averages >> one >> five >> fifteen;
    std::printf("load %s: %.2f %.2f %.2f (1, 5, 15 min)\n", when, one, five, fifteen);
    std::fflush(stdout);
}

}  // namespace bench
