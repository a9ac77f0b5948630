#pragma once
// Staging of a loose-files patch: every planned file gets its new content in "stage" and its
// current content, if any, in "backup", recorded as one op each.

#include <cstdint>
#include <filesystem>

#include "failures/failure.h"
#include "transaction/journal/journal.h"
#include "transaction/plan/plan_files.h"
#include "transaction/transaction_context.h"

namespace tarvo {

// Checks the free space for the payload and the backups of the files to be replaced, then stages
// and records the planned files in plan order. Only the transaction folder is written.
Status stage_loose_files(const TransactionContext& context, const std::filesystem::path& transaction_dir,
                         const PatchPlan& plan, std::uint64_t expanded_bytes, Journal& journal);

}  // namespace tarvo
