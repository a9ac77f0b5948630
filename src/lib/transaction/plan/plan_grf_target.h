#pragma once
// The GRF archive a merging patch goes into, and the proof that the client loads it: it must be
// an existing archive of the game folder that exactly one "[data]" line of DATA.INI names.

#include <filesystem>
#include <string>

#include "event_log/event_log.h"
#include "failures/failure.h"
#include "grf/reader/thor_archive.h"

namespace tarvo {

struct GrfTarget {
    // The archive's target name, or "main.grf" when it names none: the op's relative path.
    std::string name;
    std::filesystem::path path;
};

// The archive's target name, or "main.grf" when it names none.
std::string grf_target_name(const grf::ThorArchive& archive);

// The target's path in the game folder, when its name is one a merging patch may go into: a ".grf"
// name ("GRF_TARGET_EXTENSION") that passes the path rules. `game_dir` is only read.
Result<std::filesystem::path> resolve_grf_target(const std::filesystem::path& game_dir, const std::string& name);

// Finds the target, checks its extension, path and DATA.INI chain, and writes "grf_chain".
Result<GrfTarget> find_grf_target(const std::filesystem::path& game_dir, const grf::ThorArchive& archive,
                                  EventLog& log);

}  // namespace tarvo
