#pragma once
// Diagnose mode never recovers; it only refuses to go on while an earlier transaction is left
// half applied, so that nothing is reported about a client in a mixed state.

#include <filesystem>

#include "failures/failure.h"

namespace tarvo {

// Fails with "RECOVERY_REQUIRED: ..." when "active.json" in `repair_dir` is an object whose
// "status" is "applying". Any other content, or no such file, lets the run go on; a journal that
// cannot be looked at or read, or is above the journal's size limit, fails as reading it does.
Status refuse_pending_recovery(const std::filesystem::path& repair_dir);

}  // namespace tarvo
