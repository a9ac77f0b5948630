#pragma once
// Staging of a GRF archive's changes: the target archive is copied into the stage file of the
// next op (or, for an archive rebuilt whole, an empty archive is written there), the planned files
// are merged into it, and it is flushed, reopened and read back before it becomes the op.

#include <cstdint>
#include <filesystem>

#include "failures/failure.h"
#include "transaction/journal/journal.h"
#include "transaction/plan/plan_files.h"
#include "transaction/plan/plan_grf_target.h"
#include "transaction/transaction_context.h"

namespace tarvo {

// The merged archive is the journal's next op: op 0 of a merging patch.
Status stage_grf_merge(const TransactionContext& context, const std::filesystem::path& transaction_dir,
                       const PatchPlan& plan, const GrfTarget& target, std::uint64_t expanded_bytes, Journal& journal);

// The same into an empty archive: the target, which may be missing or unreadable, is replaced by
// an archive that holds exactly the planned files.
Status stage_grf_rebuild(const TransactionContext& context, const std::filesystem::path& transaction_dir,
                         const PatchPlan& plan, const GrfTarget& target, std::uint64_t expanded_bytes,
                         Journal& journal);

}  // namespace tarvo
