#pragma once
// Staging of a GRF-merging patch: the target archive is copied into "stage/0", the planned files
// are merged into the copy, and the copy is flushed, reopened and read back before it becomes the
// transaction's one patch op.

#include <cstdint>
#include <filesystem>

#include "event_log/event_log.h"
#include "failures/failure.h"
#include "transaction/journal.h"
#include "transaction/plan_files.h"
#include "transaction/plan_grf_target.h"

namespace tarvo {

// Must run while the journal has no op yet: the merged archive is op 0.
Status stage_grf_merge(const std::filesystem::path& game_dir, const std::filesystem::path& transaction_dir,
                       const PatchPlan& plan, const GrfTarget& target, std::uint64_t expanded_bytes, Journal& journal,
                       EventLog& log);

}  // namespace tarvo
