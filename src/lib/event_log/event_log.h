#pragma once
// The run's event log: one JSON record per line, each on disk before the call returns.

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "event_log/event_log_record.h"
#include "event_log/event_log_redaction.h"
#include "failures/failure.h"
#include "platform/file.h"

namespace tarvo {

class EventLog {
public:
    // The log file path exactly as it was opened.
    const std::filesystem::path& path() const { return path_; }

private:
    EventLog(std::filesystem::path path, platform::File file, std::vector<Redaction> redactions, std::int64_t start_ms)
        : path_(std::move(path)), file_(std::move(file)), redactions_(std::move(redactions)), start_ms_(start_ms) {}

    friend Result<EventLog> open_event_log(const std::filesystem::path& path, const std::filesystem::path& game_dir);
    friend Status log_event(EventLog& log, std::string_view name, EventDetails details);

    std::filesystem::path path_;
    platform::File file_;
    std::vector<Redaction> redactions_;
    std::int64_t start_ms_;  // monotonic clock reading when the log was opened
};

// Creates the log file (a new file; an existing one is an error, "LOG_OPEN") with its missing
// folders, and prepares the masking of `game_dir` (the game folder as typed) and the profile folder.
Result<EventLog> open_event_log(const std::filesystem::path& path, const std::filesystem::path& game_dir);

// Writes one record whose details are `details` with personal paths masked, and flushes it to disk.
Status log_event(EventLog& log, std::string_view name, EventDetails details);

// Writes one record whose details are the failure's "display", "error_chain" and "os_codes", and
// "os_sites": the call and the (masked) path of each of its operating-system errors.
Status log_failure(EventLog& log, std::string_view name, const Failure& failure);

}  // namespace tarvo
