/*
 * Turns measurements into "result|" lines with the same number of fields, so times and amounts fit
 * one table. Verdicts compare the unrounded values, while the printed ones are rounded: a ratio of
 * 0.804 prints as 0.80 yet misses a target of 0.8.
 */
#include "result_row.h"

#include <cstdio>

namespace bench {
namespace {

std::string target_text(const std::optional<double>& target) {
    if (!target) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "<= %.2f", *target);
    return text;
}

}  // namespace

void print_result_row(const ResultRow& row) {
    // For example, 1.5 s against a floor of 2.0 s gives 0.75, which meets a target of 0.8.
    const double ratio = row.measured.seconds / row.floor.seconds;
    const double cpu_ratio = row.measured.cpu_seconds / row.floor.cpu_seconds;
    // A row without a target cannot miss on time, but its memory limit still applies.
    const bool time_met = !row.ratio_target || ratio <= *row.ratio_target;
    const bool memory_met = row.peak_mib <= row.peak_limit_mib;
    const char* verdict = time_met && memory_met     ? "ok"
                          : !time_met && !memory_met ? "MISSED time, memory"
                          : !time_met                ? "MISSED time"
                                                     : "MISSED memory";
    const std::string target = target_text(row.ratio_target);
    std::printf("result|%s|%.3f|%.3f|%.2f|%.2f|%s|%.1f|<= %.0f|%s\n", row.benchmark.c_str(), row.measured.seconds,
                row.floor.seconds, ratio, cpu_ratio, target.c_str(), row.peak_mib, row.peak_limit_mib, verdict);
    // Flushed at once, so the row is not held back in the buffer when output goes to a pipe.
    std::fflush(stdout);
}

void print_amount_row(const std::string& benchmark, double amount, double floor_amount, double ratio_target) {
    const double ratio = amount / floor_amount;
    const std::string target = target_text(ratio_target);
    std::printf("result|%s|%.1f|%.1f|%.3f|-|%s|-|-|%s\n", benchmark.c_str(), amount, floor_amount, ratio,
                target.c_str(), ratio <= ratio_target ? "ok" : "MISSED amount");
    std::fflush(stdout);
}

}  // namespace bench
