#pragma once
// The run: everything between an open event log and the closing message.

#include <filesystem>

#include "failures/event_log.h"
#include "run_options.h"

namespace tarvo {

// Runs the stages in order; the first failure ends the run. Everything the run takes (locks,
// handles, clients) is released before it returns.
Status run_repair(const RunOptions& options, const std::filesystem::path& game_dir, EventLog& log);

}  // namespace tarvo
