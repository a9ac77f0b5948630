#include "transaction/rollback/recovery.h"

#include <algorithm>
#include <span>

#include "transaction/commit/cleanup.h"
#include "transaction/journal/journal_file.h"
#include "transaction/rollback/rollback.h"

namespace tarvo {

Status recover_transaction(const std::filesystem::path& game_dir, const std::filesystem::path& repair_dir,
                           EventLog& log, HeldHandles& held) {
    auto loaded = load_journal(repair_dir);
    if (!loaded) return failed(loaded.error());
    if (!*loaded) return {};
    PendingJournal& pending = **loaded;
    return roll_back_transaction(game_dir, repair_dir, pending.transaction_dir, pending.journal,
                                 pending.journal.ops.size(), log, held);
}

Status roll_back_transaction(const std::filesystem::path& game_dir, const std::filesystem::path& repair_dir,
                             const std::filesystem::path& transaction_dir, Journal& journal, std::size_t reached,
                             EventLog& log, HeldHandles& held) {
    const auto ops = std::span<const Op>(journal.ops).first(std::min(reached, journal.ops.size()));
    // Nothing moves unless every op is explained by what is on disk.
    if (auto valid = validate_rollback(game_dir, transaction_dir, ops); !valid) return valid;
    // Event log failures are ignored here: a broken log must never block a rollback.
    (void)log_event(log, "rollback_start", EventDetails{{"index", journal.index}, {"files", journal.ops.size()}});
    if (auto restored = restore_ops(game_dir, transaction_dir, ops, held, log); !restored) return restored;

    journal.status = JournalStatus::rolled_back;
    if (auto saved = save_journal(repair_dir, journal); !saved) return saved;
    cleanup_transaction(transaction_dir, log);
    (void)log_event(log, "rollback_complete", EventDetails{{"index", journal.index}, {"backups_retained", true}});
    return {};
}

}  // namespace tarvo
