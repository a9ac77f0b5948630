#include "transaction/apply_patch.h"

#include <utility>

#include "history/revalidate.h"
#include "transaction/commit/commit_stage.h"
#include "transaction/plan/plan_patch.h"
#include "transaction/rollback/recovery.h"
#include "transaction/stage/history_staging.h"
#include "transaction/stage/stage_grf_merge.h"
#include "transaction/stage/staging_loose.h"

namespace tarvo {
namespace {

// A merging patch goes into the one GRF archive that DATA.INI loads; loose files go to their own
// places.
Status stage_patch_files(const PatchTransaction& patch, const PlannedPatch& planned, Journal& journal,
                         EventLog& log) {
    const std::filesystem::path& transaction_dir = planned.transaction.dir.path();
    if (!planned.grf_target)
        return stage_loose_files(patch.game_dir, transaction_dir, planned.plan, planned.archive.expanded_bytes, journal,
                                 log);
    return stage_grf_merge(patch.game_dir, transaction_dir, planned.plan, *planned.grf_target,
                           planned.archive.expanded_bytes, journal, log);
}

}  // namespace

Status apply_patch(const PatchTransaction& patch, EventLog& log, HeldHandles& held) {
    // Nothing is ever applied over a transaction left "applying", whoever left it.
    if (auto recovered = recover_transaction(patch.game_dir, patch.repair_dir, log, held); !recovered)
        return recovered;
    // The histories must still hold what the run read from them before this patch is looked at.
    if (auto history = revalidate_histories(patch.game_dir, patch.history_names, patch.expected_index, patch.index);
        !history)
        return failed(std::move(history.error()));

    // Until the commit stage saves the journal, dropping the transaction folder undoes everything
    // written.
    auto planned = plan_patch(patch.game_dir, patch.repair_dir, patch.archive_path, patch.index,
                              patch.legacy_1135_sha256, log);
    if (!planned) return failed(std::move(planned.error()));

    Journal journal{JournalStatus::applying, patch.index, planned->transaction.txn, {}};
    if (auto staged = stage_patch_files(patch, *planned, journal, log); !staged) return staged;
    const std::filesystem::path& transaction_dir = planned->transaction.dir.path();
    if (auto staged = stage_history_files(patch.game_dir, transaction_dir, patch.history_names, patch.index, journal,
                                          log);
        !staged)
        return staged;

    return commit_stage(patch.game_dir, patch.repair_dir, planned->transaction, journal, patch.history_names,
                        patch.expected_index, held, log);
}

}  // namespace tarvo
