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
Failure roll_back_failed_commit(const std::filesystem::path& game_dir, const std::filesystem::path& repair_dir,
                                const CommitContext& context, Failure commit_failure, HeldHandles& held,
                                EventLog& log) {
    // The rollback goes on whether or not the log takes the record: the failure it returns keeps
    // the commit's failure in its chain.
    (void)log_failure(log, "commit_failure", commit_failure);
    if (auto rolled_back = roll_back_transaction(game_dir, repair_dir, context.transaction_dir, context.journal,
                                                 context.reached, log, held);
        !rolled_back)
        return with_context<FailureCode::RollbackIncomplete>(std::move(commit_failure), full_text(rolled_back.error()));
    return with_context<FailureCode::PatchRolledBack>(std::move(commit_failure));
}

}  // namespace

Status commit_stage(const std::filesystem::path& game_dir, const std::filesystem::path& repair_dir,
                    TransactionFolder& folder, Journal& journal, const std::vector<std::string>& history_names,
                    std::uint64_t expected_index, HeldHandles& held, EventLog& log) {
    // Checked again although the run shut them out: a program can start while the patch is
    // downloaded and staged, and none may run once files are published.
    if (auto closed = check_programs_closed(game_dir); !closed) return closed;
    // Read again although checked before planning: a launcher that ran while the patch was staged
    // is refused here, before the journal is saved and anything is published. The order of the
    // indexes was judged before the planning; a repair of the client advances none.
    if (auto histories = revalidate_histories(game_dir, history_names, expected_index, std::nullopt); !histories)
        return failed(histories.error());
    if (auto saved = save_journal(repair_dir, journal); !saved) {
        // The journal can have taken its name before a later step failed (the flush of its
        // folder): the next run's recovery then needs the backups this folder holds.
        if (active_journal_may_name(repair_dir, journal.txn)) folder.dir.keep();
        return saved;
    }
    // From here on the folder holds the only copies of the replaced files: it is never deleted.
    const std::filesystem::path transaction_dir = folder.dir.keep();

    CommitContext context{journal, game_dir, repair_dir, transaction_dir, held, log};
    if (auto committed = commit_transaction(context); !committed)
        return failed(roll_back_failed_commit(game_dir, repair_dir, context, std::move(committed.error()), held, log));

    if (auto logged = log_event(log, "patch_complete",
                                EventDetails{{"index", journal.index},
                                             {"backup", journal.txn},
                                             {"files", journal.ops.size()}});
        !logged)
        return logged;
    cleanup_transaction(transaction_dir, log);
    return {};
}

}  // namespace tarvo
