#include "transaction/commit/commit_stage.h"

#include "driver/running_programs.h"
#include "history/revalidate.h"
#include "transaction/commit/cleanup.h"
#include "transaction/commit/commit.h"
#include "transaction/journal/journal_file.h"
#include "transaction/rollback/recovery.h"

namespace tarvo {
namespace {

// Puts back what a failed commit reached and says whether that worked, over the commit failure.
Failure roll_back_failed_commit(const CommitContext& commit, Failure commit_failure) {
    const TransactionContext& context = commit.transaction;
    // The rollback goes on whether or not the log takes the record: the failure it returns keeps
    // the commit's failure in its chain.
    (void)log_failure(context.log, "commit_failure", commit_failure);
    if (auto rolled_back = roll_back_transaction(context, commit.transaction_dir, commit.journal, commit.reached);
        !rolled_back)
        return with_context<FailureCode::RollbackIncomplete>(std::move(commit_failure), full_text(rolled_back.error()));
    return with_context<FailureCode::PatchRolledBack>(std::move(commit_failure));
}

}  // namespace

Status commit_stage(const TransactionContext& context, TransactionFolder& folder, Journal& journal,
                    const TrustedHistories& histories) {
    // Checked again although the run shut them out: a program can start while the patch is
    // downloaded and staged, and none may run once files are published.
    if (auto closed = check_programs_closed(context.game.path()); !closed) return closed;
    // Read again although checked before planning: a launcher that ran while the patch was staged
    // is refused here, before the journal is saved and anything is published. The order of the
    // indexes was judged before the planning; a repair of the client advances none.
    if (auto held = revalidate_histories(context.game.path(), histories.names, histories.index, std::nullopt); !held)
        return failed(held.error());
    if (auto saved = save_journal(context.working.path(), journal); !saved) {
        // The journal can have taken its name before a later step failed (the flush of its
        // folder): the next run's recovery then needs the backups this folder holds.
        if (active_journal_may_name(context.working.path(), journal.txn)) folder.dir.keep();
        return saved;
    }
    // From here on the folder holds the only copies of the replaced files: it is never deleted.
    const std::filesystem::path transaction_dir = folder.dir.keep();

    CommitContext commit{context, journal, transaction_dir};
    if (auto committed = commit_transaction(commit); !committed)
        return failed(roll_back_failed_commit(commit, std::move(committed.error())));

    if (auto logged =
            log_event(context.log, "patch_complete",
                      EventDetails{{"index", journal.index}, {"backup", journal.txn}, {"files", journal.ops.size()}});
        !logged)
        return logged;
    cleanup_transaction(transaction_dir, context.log);
    return {};
}

}  // namespace tarvo
