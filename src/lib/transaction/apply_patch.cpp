#include "transaction/apply_patch.h"

#include <utility>

#include "history/revalidate.h"
#include "transaction/commit.h"
#include "transaction/history_staging.h"
#include "transaction/plan_patch.h"
#include "transaction/recovery.h"
#include "transaction/stage_grf_merge.h"
#include "transaction/staging_loose.h"

namespace tarvo {
namespace {

// Stages the planned files (or the merged GRF) and the history files, filling `journal` with ops.
Status stage_patch(const PatchTransaction& patch, PlannedPatch& planned, Journal& journal, EventLog& log) {
    const std::filesystem::path& transaction_dir = planned.transaction.dir.path();
    if (planned.grf_target) {
        if (auto staged = stage_grf_merge(patch.game_dir, transaction_dir, planned.plan, *planned.grf_target,
                                          planned.archive.expanded_bytes, journal, log);
            !staged)
            return staged;
    } else if (auto staged = stage_loose_files(patch.game_dir, transaction_dir, planned.plan,
                                               planned.archive.expanded_bytes, journal, log);
               !staged) {
        return staged;
    }
    return stage_history_files(patch.game_dir, transaction_dir, patch.history_names, patch.index, journal, log);
}

}  // namespace

Status apply_patch(const PatchTransaction& patch, EventLog& log, HeldHandles& held) {
    if (auto recovered = recover_transaction(patch.game_dir, patch.repair_dir, log, held); !recovered)
        return recovered;
    if (auto history = revalidate_histories(patch.game_dir, patch.history_names, patch.expected_index, patch.index);
        !history)
        return failed(std::move(history.error()));

    auto planned = plan_patch(patch.game_dir, patch.repair_dir, patch.archive_path, patch.index,
                              patch.legacy_1135_sha256, log);
    if (!planned) return failed(std::move(planned.error()));
    Journal journal{JournalStatus::applying, patch.index, planned->transaction.txn, {}};
    if (auto staged = stage_patch(patch, *planned, journal, log); !staged) return staged;

    return commit_patch(patch.game_dir, patch.repair_dir, planned->transaction, journal, patch.history_names,
                        patch.expected_index, held, log);
}

}  // namespace tarvo
