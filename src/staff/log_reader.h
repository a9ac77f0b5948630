#pragma once
// A player's event log read strictly: a line counts only when it is, byte for byte, a record as
// the tool writes it. A damaged line is kept aside with its number and the rest is still read.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "failures/failure.h"

namespace tarvo::staff {

struct LogRecord {
    std::size_t line = 0;  // counted from 1
    std::string stage;
    std::int64_t elapsed_ms = 0;
    std::int64_t utc_unix_ms = 0;
    std::string version;
    nlohmann::json details;  // an object
};

struct DamagedLine {
    std::size_t line = 0;
    std::string reason;
};

struct EventLogContent {
    std::vector<LogRecord> records;
    std::vector<DamagedLine> damaged;
};

// The largest log read, in bytes: far above what a run writes, far below what would hurt.
inline constexpr std::uint64_t kLogSizeLimit = 268435456;

// Reads the file. A file that cannot be read, is larger than the limit, or holds no record at all
// is a failure; single damaged lines are not.
Result<EventLogContent> read_event_log_file(const std::filesystem::path& path);
EventLogContent parse_event_log(std::string_view text);

}  // namespace tarvo::staff
