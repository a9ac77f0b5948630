#pragma once
// One row of the table that scripts/bench prints: a measurement beside its floor from the same run,
// the ratio of the two (of the wall-clock times, which the target holds, and of the processor
// times, which a busy machine disturbs less), the peak memory of the measured work, and the
// targets of both. Each
// benchmark program prints its rows as lines starting with "result|"; the script collects them.

#include <optional>
#include <string>

#include "timing.h"

namespace bench {

struct ResultRow {
    std::string benchmark;
    Timing measured;
    Timing floor;
    double peak_mib;
    // The ratio of the wall-clock times must not exceed it; nothing for a row only reported.
    std::optional<double> ratio_target;
    double peak_limit_mib;
};

// The limit that holds for every benchmark's peak memory: twice the limit of one archive entry,
// whose content and stream may both be held at once, and 64 MiB for everything else.
inline constexpr double kEntryBoundPeakLimitMib = 2 * 128 + 64;

// Prints "result|{benchmark}|{s}|{floor s}|{ratio}|{cpu ratio}|<= {target}|{peak}|<= {limit}|{verdict}",
// the verdict being "ok" or what missed its target ("-" for the ratio target of a row only reported).
void print_result_row(const ResultRow& row);

// A row of two amounts other than times (bytes, counts) and their ratio, which must not exceed
// `ratio_target`: "result|{benchmark}|{amount}|{floor amount}|{ratio}|-|<= {target}|-|-|{verdict}".
void print_amount_row(const std::string& benchmark, double amount, double floor_amount, double ratio_target);

}  // namespace bench
