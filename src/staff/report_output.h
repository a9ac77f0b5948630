#pragma once
// The log report written out: plain text for the console, or one self-contained HTML page with
// the timeline drawn as an inline SVG bar chart.

#include <string>

#include "log_report.h"

namespace tarvo::staff {

std::string render_report_text(const LogReport& report);

// The page uses no outside resource: styles and chart are inline, there are no scripts.
std::string render_report_html(const LogReport& report);

}  // namespace tarvo::staff
