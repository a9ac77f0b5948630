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
Status stage_patch_files(const TransactionContext& context, const PlannedPatch& planned, Journal& journal) {
    const std::filesystem::path& transaction_dir = planned.transaction.dir.path();
    if (!planned.grf_target)
        return stage_loose_files(context, transaction_dir, planned.plan, planned.archive.expanded_bytes, journal);
    return stage_grf_merge(context, transaction_dir, planned.plan, *planned.grf_target, planned.archive.expanded_bytes,
                           journal);
}

}  // namespace

Status apply_patch(const TransactionContext& context, const PatchTransaction& patch) {
    // Nothing is ever applied over a transaction left "applying", whoever left it.
    if (auto recovered = recover_transaction(context); !recovered) return recovered;
    // The histories must still hold what the run read from them before this patch is looked at.
    if (auto history =
            revalidate_histories(context.game.path(), patch.histories.names, patch.histories.index, patch.index);
        !history)
        return failed(std::move(history.error()));

    // Until the commit stage saves the journal, dropping the transaction folder undoes everything
    // written.
    auto planned = plan_patch(context.game, context.working, patch.archive_path, patch.index, patch.legacy_1135_sha256,
                              context.log);
    if (!planned) return failed(std::move(planned.error()));

    Journal journal{JournalStatus::applying, patch.index, planned->transaction.txn, {}};
    if (auto staged = stage_patch_files(context, *planned, journal); !staged) return staged;
    const std::filesystem::path& transaction_dir = planned->transaction.dir.path();
    if (auto staged = stage_history_files(context, transaction_dir, patch.histories.names, patch.index, journal);
        !staged)
        return staged;

    return commit_stage(context, planned->transaction, journal, patch.histories);
}

}  // namespace tarvo
