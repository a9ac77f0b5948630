/*
 * Renders one log report either as indented console text or as an HTML page. Both renderers walk
 * the same sections from report_sections, so wording and order are decided there and only the
 * layout here. The HTML page also draws the timeline section as a chart, straight from the
 * report's stages rather than from the section's lines.
 */
#include "report_output.h"

#include <algorithm>
#include <string_view>

#include "report_sections.h"

namespace tarvo::staff {
namespace {

constexpr std::string_view kTitle = "Relatorio do log de eventos do Daradav Tarvo";

// Works for element content and for attributes in double quotes; a single quote passes unchanged,
// so the result must not go into a single-quoted attribute.
std::string html_escaped(std::string_view text) {
    std::string escaped;
    for (const char c : text) {
        switch (c) {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            case '"': escaped += "&quot;"; break;
            default: escaped += c;
        }
    }
    return escaped;
}

// One bar per stage, placed on a common time axis; the labels are text of the picture itself.
std::string timeline_svg(const std::vector<TimelineStage>& timeline) {
    constexpr int kLabelWidth = 320;
    constexpr int kChartWidth = 560;
    constexpr int kRowHeight = 22;
    // Starting at 1 keeps the divisions below defined when there are no stages or all of them
    // start and end at 0.
    std::int64_t total = 1;
    for (const TimelineStage& stage : timeline) total = std::max(total, stage.start_ms + stage.duration_ms);
    const int height = static_cast<int>(timeline.size()) * kRowHeight + 8;
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" role=\"img\" aria-label=\"Linha do tempo\" width=\"" +
                      std::to_string(kLabelWidth + kChartWidth + 110) + "\" height=\"" + std::to_string(height) +
                      "\">\n";
    for (std::size_t i = 0; i < timeline.size(); ++i) {
        const TimelineStage& stage = timeline[i];
        const int y = static_cast<int>(i) * kRowHeight + 4;
        // Multiplying before dividing keeps the integer result from collapsing to 0. With a total
        // of 10000 ms, a stage that starts at 2500 and lasts 5000 gets x = 320 + 140 = 460 and a
        // width of 280.
        const int x = kLabelWidth + static_cast<int>(stage.start_ms * kChartWidth / total);
        // At least 2 pixels, so a stage of almost no duration still shows.
        const int width = std::max(2, static_cast<int>(stage.duration_ms * kChartWidth / total));
        const std::string label = html_escaped(stage.label);
        svg += "<g class=\"stage\"><title>" + label + ": " + seconds_text(stage.duration_ms) + "</title>";
        svg += "<text x=\"0\" y=\"" + std::to_string(y + 14) + "\">" + label + "</text>";
        svg += "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" width=\"" +
               std::to_string(width) + "\" height=\"" + std::to_string(kRowHeight - 6) + "\" fill=\"" +
               (stage.failed ? "#c0392b" : "#2e86c1") + "\"/>";
        svg += "<text x=\"" + std::to_string(x + width + 4) + "\" y=\"" + std::to_string(y + 14) + "\">" +
               seconds_text(stage.duration_ms) + "</text></g>\n";
    }
    return svg + "</svg>\n";
}

// The depth and alarm classes must match the style rules in render_report_html; depth 0 has no
// rule there and keeps the list's own indent.
std::string html_lines(const std::vector<ReportLine>& lines) {
    std::string html = "<ul>\n";
    for (const ReportLine& line : lines)
        html += "<li class=\"depth" + std::to_string(line.depth) + (line.alarm ? " alarm" : "") + "\">" +
                html_escaped(line.text) + "</li>\n";
    return html + "</ul>\n";
}

}  // namespace

std::string render_report_text(const LogReport& report) {
    std::string text = std::string(kTitle) + "\n";
    for (const ReportSection& section : report_sections(report)) {
        text += "\n" + section.title + "\n";
        // Depth 0 is indented by 2 spaces, depth 1 by 4 and depth 2 by 6. The alarm mark does not
        // appear in the text form.
        for (const ReportLine& line : section.lines)
            text += std::string(2 + 2 * static_cast<std::size_t>(line.depth), ' ') + line.text + "\n";
    }
    return text;
}

std::string render_report_html(const LogReport& report) {
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"pt\">\n<head>\n<meta charset=\"utf-8\">\n<title>" + std::string(kTitle) +
        "</title>\n<style>\nbody{font-family:sans-serif;margin:2em;max-width:70em}\n"
        "li.depth1{margin-left:2em}li.depth2{margin-left:4em;color:#555}\n"
        "li.alarm{color:#c0392b;font-weight:bold}\nsvg text{font-size:12px;font-family:sans-serif}\n</style>\n"
        "</head>\n<body>\n<h1>" +
        std::string(kTitle) + "</h1>\n";
    for (const ReportSection& section : report_sections(report)) {
        html += "<section>\n<h2>" + html_escaped(section.title) + "</h2>\n";
        // The chart is tied to its section by this exact title, which timeline_section sets;
        // changing the title in one place only would drop the chart without an error.
        if (section.title == "Linha do tempo") html += timeline_svg(report.timeline);
        html += html_lines(section.lines) + "</section>\n";
    }
    return html + "</body>\n</html>\n";
}

}  // namespace tarvo::staff
