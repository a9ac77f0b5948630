#pragma once
// Where the run's event log goes.

#include <filesystem>

#include "event_log/event_log.h"

namespace tarvo {

// Opens "repair-{utc_unix_ms}-{pid}.jsonl" in the game folder's ".tarvo-repair/logs" when the
// folder holds the client files, otherwise (and, once, when that fails) in "TarvoRepair/logs" of
// the temporary folder. The failure is that of the last location tried.
Result<EventLog> open_run_log(const std::filesystem::path& game_dir);

}  // namespace tarvo
