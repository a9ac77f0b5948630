/*
 * Drives a rollback from the journal through to the cleanup. recover_transaction loads a pending
 * journal from disk and passes it to roll_back_transaction, which validates all the ops concerned,
 * restores them, saves the new status and only then cleans up.
 */
#include "transaction/rollback/recovery.h"

#include <algorithm>
#include <span>

#include "transaction/commit/cleanup.h"
#include "transaction/journal/journal_file.h"
#include "transaction/rollback/rollback.h"

namespace tarvo {

Status recover_transaction(const TransactionContext& context) {
    auto loaded = load_journal(context.working.path());
    if (!loaded) return failed(loaded.error());
    if (!*loaded) return {};
    PendingJournal& pending = **loaded;
    // Every op is passed as reached; those whose target still has its "before" state are skipped
    // during the restore.
    return roll_back_transaction(context, pending.transaction_dir, pending.journal, pending.journal.ops.size());
}

Status roll_back_transaction(const TransactionContext& context, const std::filesystem::path& transaction_dir,
                             Journal& journal, std::size_t reached) {
    // Clamped because a span's first() must not exceed its size: with 5 ops, 3 reached gives ops 0
    // to 2 and 9 reached gives all 5.
    const auto ops = std::span<const Op>(journal.ops).first(std::min(reached, journal.ops.size()));
    // Nothing moves unless every op is explained by what is on disk.
    if (auto valid = validate_rollback(context.game, transaction_dir, ops); !valid) return valid;
    // Event log failures are ignored here: a broken log must never block a rollback.
    (void)log_event(context.log, "rollback_start",
                    EventDetails{{"index", journal.index}, {"files", journal.ops.size()}});
    if (auto restored = restore_ops(context, transaction_dir, ops); !restored) return restored;

    // Set only once every restore has succeeded. An earlier failure leaves the saved journal as it
    // was, so the rollback can be run again.
    journal.status = JournalStatus::rolled_back;
    if (auto saved = save_journal(context.working.path(), journal); !saved) return saved;
    cleanup_transaction(transaction_dir, context.log);
    (void)log_event(context.log, "rollback_complete",
                    EventDetails{{"index", journal.index}, {"backups_retained", true}});
    return {};
}

}  // namespace tarvo
