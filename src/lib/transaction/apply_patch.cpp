#include "transaction/apply_patch.h"

#include <utility>

#include "history/revalidate.h"
#include "transaction/commit.h"
#include "transaction/history_staging.h"
#include "transaction/plan_archive.h"
#include "transaction/plan_files.h"
#include "transaction/plan_grf_target.h"
#include "transaction/plan_validation.h"
#include "transaction/recovery.h"
#include "transaction/stage_grf_merge.h"
#include "transaction/staging_loose.h"
#include "transaction/transaction_dir.h"

namespace tarvo {
namespace {

// Validates, plans and stages the patch into `transaction_dir`, filling `journal` with its ops.
Status prepare_transaction(const PatchTransaction& patch, PatchArchive& archive,
                           const std::filesystem::path& transaction_dir, Journal& journal, EventLog& log) {
    auto plan = plan_patch_files(patch.game_dir, transaction_dir, archive, patch.index, log);
    if (!plan) return failed(std::move(plan.error()));
    if (auto validated = validate_patch_archive(archive, patch.archive_path, patch.index, log); !validated)
        return validated;
    if (archive.archive.use_grf_merging()) {
        auto target = find_grf_target(patch.game_dir, archive.archive, log);
        if (!target) return failed(std::move(target.error()));
        if (auto staged = stage_grf_merge(patch.game_dir, transaction_dir, *plan, *target, archive.expanded_bytes,
                                          journal, log);
            !staged)
            return staged;
    } else if (auto staged = stage_loose_files(patch.game_dir, transaction_dir, *plan, archive.expanded_bytes,
                                               journal, log);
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

    auto archive = open_patch_archive(patch.repair_dir, patch.archive_path, patch.index, patch.legacy_1135_sha256, log);
    if (!archive) return failed(std::move(archive.error()));
    auto transaction = create_transaction_dir(patch.repair_dir, patch.index);
    if (!transaction) return failed(std::move(transaction.error()));
    const std::filesystem::path transaction_dir = transaction->dir.path();
    Journal journal{JournalStatus::applying, patch.index, transaction->txn, {}};
    if (auto prepared = prepare_transaction(patch, *archive, transaction_dir, journal, log); !prepared)
        return prepared;

    return commit_patch(patch.game_dir, patch.repair_dir, *transaction, journal, patch.history_names,
                        patch.expected_index, held, log);
}

}  // namespace tarvo
