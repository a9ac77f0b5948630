#pragma once
// The log report's wording, once for every output: titled sections of Portuguese lines, each line
// optionally indented one level under the line before it.

#include <string>
#include <vector>

#include "log_report.h"

namespace tarvo::staff {

struct ReportLine {
    std::string text;
    int depth = 0;
    // Marks a failure, for outputs that can show it apart.
    bool alarm = false;
};

struct ReportSection {
    std::string title;
    std::vector<ReportLine> lines;
};

std::vector<ReportSection> report_sections(const LogReport& report);

// "1.234,5 s"-style readings of the report's numbers.
std::string seconds_text(std::int64_t milliseconds);
std::string utc_text(std::int64_t utc_unix_ms);

}  // namespace tarvo::staff
