#pragma once
// What the support staff need to judge a report, written to the event log before the run touches
// anything: the system, the free space, the patch server, the run mode and the client's key files.

#include <filesystem>
#include <string_view>

#include "event_log/event_log.h"
#include "failures/failure.h"

namespace tarvo {

// The run mode's name in the log: "diagnose", "recover" or "repair".
std::string_view run_mode_name(bool diagnose, bool recover_only);

// Writes the "environment" event, then one "file_identity" event (size, read-only flag, SHA-256)
// for each of "kelmon.exe", "Autopatch Tarvo.exe", "TARVO RPG.exe" and "DATA.INI" present as a
// regular file. Prints nothing; reads and writes nothing but the log.
Status report_environment(const std::filesystem::path& game_dir, std::string_view patch_base_url, std::string_view mode,
                          EventLog& log);

}  // namespace tarvo
