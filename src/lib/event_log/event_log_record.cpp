#include "event_log/event_log_record.h"

#include "tarvo_build_settings.h"

namespace tarvo {

std::string format_event_record(std::string_view stage, EventDetails details, std::int64_t elapsed_ms,
                                std::uint64_t utc_unix_ms) {
    // The object type keeps members sorted by name, byte by byte, at every depth.
    const nlohmann::json record = {
        {"details", std::move(details)},
        {"elapsed_ms", elapsed_ms},
        {"schema", 1},
        {"stage", stage},
        {"utc_unix_ms", utc_unix_ms},
        {"version", build_settings::kVersion},
    };
    std::string line = record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    line += '\n';
    return line;
}

}  // namespace tarvo
