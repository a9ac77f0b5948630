/*
 * Undoes journal ops in two passes that share the op number as the name of an op's file in the
 * numbered folders. validate_rollback compares each backup and target with the digests in the
 * journal and changes nothing. restore_ops then walks backwards through restore_op, which skips
 * finished ops, lets undo_op remove or copy back the file, and hashes the target again. The second
 * pass relies on the first having accepted the same ops.
 */
#include "transaction/rollback/rollback.h"

#include <set>
#include <string>

#include "file_safety/entry_presence.h"
#include "file_safety/link_check.h"
#include "platform/ascii_case.h"
#include "platform/file_system.h"
#include "platform/text.h"
#include "transaction/commit/copy_replace.h"
#include "transaction/commit/held_executables.h"
#include "transaction/journal/op_target.h"
#include "transaction/sha_value.h"
#include "transaction/transaction_dir.h"

namespace tarvo {
namespace {

// A target state is explained by the journal when it is the op's "before" or "after" state, or
// when an executable was moved aside by the commit before its new file was published.
bool is_explained(const std::optional<std::string>& state, const Op& op) {
    // An absent target fits an op that created the file (no "before"), one that deleted it (no
    // "after"), or a backed-up executable caught between the move and the publishing. A plain data
    // file with both digests set must exist, so its absence is unexplained.
    if (!state) return !op.before_sha || !op.after_sha || (op.backup && is_retirable_executable(op.relative));
    // An empty digest never equals a present file's state, so for a created file only the "after"
    // digest can match.
    return *state == op.before_sha || *state == op.after_sha;
}

Status validate_op(const std::filesystem::path& game_dir, const std::filesystem::path& transaction_dir, const Op& op,
                   std::uint64_t number) {
    const auto target = resolve_op_target(game_dir, op.relative);
    if (!target) return failed(target.error());
    // The flag and the digest must agree because the restore uses both: undo_op chooses between
    // copying back and removing by the flag, while restore_op checks the outcome against
    // `before_sha`. A false flag with a digest set would remove a file that had earlier content.
    if (op.backup != op.before_sha.has_value()) return failed(fail<FailureCode::JournalBackupFlag>());
    if (op.backup) {
        const std::filesystem::path backup = numbered_file(transaction_dir, kBackupFolder, number);
        if (auto checked = ensure_no_links(backup); !checked) return failed(checked.error());
        const auto backup_state = file_state(backup);
        if (!backup_state) return failed(backup_state.error());
        // `before_sha` is set here, so a backup that is absent, and has an empty state, fails as
        // well as one with other content.
        if (*backup_state != op.before_sha) return failed(fail<FailureCode::BackupHashMismatch>(op.relative));
    }
    const auto state = file_state(*target);
    if (!state) return failed(state.error());
    if (!is_explained(*state, op)) return failed(fail<FailureCode::RecoveryConcurrentChange>(op.relative));
    return {};
}

// Takes away a file that the op created. The run keeps the executables it published open, and on
// Windows a file deleted while open keeps its name until the last handle closes. Such an
// executable is therefore moved aside into "rollback_retired", which frees its name at once; the
// cleanup deletes it there with the other moved-aside executables.
Status remove_created(const std::filesystem::path& target, const std::filesystem::path& transaction_dir, const Op& op,
                      std::uint64_t number) {
    const auto exists = entry_exists(target);
    if (!exists) return failed(with_context<FailureCode::RollbackRemoveCreated>(exists.error(), op.relative));
    // restore_op already skips a created file that is gone, so this covers one that vanished after
    // its state was read.
    if (!*exists) return {};
    if (!is_retirable_executable(op.relative)) {
        if (auto removed = platform::delete_file(target); !removed)
            return failed(with_context<FailureCode::RollbackRemoveCreated>(removed.error(), op.relative));
        return {};
    }
    const std::filesystem::path aside = numbered_file(transaction_dir, kRollbackRetiredFolder, number);
    if (auto checked = ensure_no_links(aside); !checked) return failed(checked.error());
    if (auto created = platform::create_folders(transaction_dir / platform::path_from_text(kRollbackRetiredFolder));
        !created)
        return failed(fail_os(created.error()));
    if (auto moved = platform::rename_no_replace(target, aside); !moved)
        return failed(with_context<FailureCode::RollbackRemoveCreated>(moved.error(), op.relative));
    return {};
}

Status undo_op(const std::filesystem::path& target, const std::filesystem::path& transaction_dir, const Op& op,
               std::uint64_t number, HeldHandles& held) {
    // No backup means the target did not exist before the op, so undoing it is a removal.
    if (!op.backup) return remove_created(target, transaction_dir, op, number);
    auto restored = copy_file_replace(numbered_file(transaction_dir, kBackupFolder, number), target,
                                      numbered_file(transaction_dir, kRollbackRetiredFolder, number));
    if (!restored) return failed(with_context<FailureCode::RollbackRestore>(restored.error(), op.relative));
    hold_if_executable(held, op.relative, std::move(*restored));
    return {};
}

}  // namespace

Status restore_op(const TransactionContext& context, const std::filesystem::path& transaction_dir, const Op& op,
                  std::uint64_t number) {
    const auto target = resolve_op_target(context.game.path(), op.relative);
    if (!target) return failed(target.error());
    const auto state = file_state(*target);
    if (!state) return failed(state.error());
    // Both sides are optional, and two empty ones are equal: a created file that is already gone
    // counts as undone. This makes a repeated run possible: if op 1 failed after op 2 was
    // restored, the next run passes over op 2 and resumes at op 1.
    if (*state == op.before_sha) return {};

    if (auto undone = undo_op(*target, transaction_dir, op, number, context.held); !undone) return undone;

    // Read from disk again, so success rests on the file's actual content; for a created file the
    // expected state is absence.
    const auto restored_state = file_state(*target);
    if (!restored_state) return failed(restored_state.error());
    if (*restored_state != op.before_sha) return failed(fail<FailureCode::RollbackVerify>(op.relative));
    // A broken log must never block a rollback.
    (void)log_event(context.log, "rollback_file",
                    EventDetails{{"file", op.relative}, {"restored_sha256", sha_value(op.before_sha)}});
    return {};
}

Status validate_rollback(const GameFolder& game, const std::filesystem::path& transaction_dir,
                         std::span<const Op> ops) {
    std::set<std::string> seen;
    for (std::uint64_t number = 0; number < ops.size(); ++number) {
        const Op& op = ops[number];
        // "Data/A.txt" and "data/a.txt" count as one file. Each op is judged alone against the
        // current state, which fails for repeated targets: if op 0 took a file from A to B and op
        // 1 from B to C, the C on disk would look like a foreign change to op 0.
        if (!seen.insert(platform::ascii_lower(op.relative)).second)
            return failed(fail<FailureCode::JournalDuplicate>());
        if (auto valid = validate_op(game.path(), transaction_dir, op, number); !valid) return valid;
    }
    return {};
}

Status restore_ops(const TransactionContext& context, const std::filesystem::path& transaction_dir,
                   std::span<const Op> ops) {
    // The test reads the number before the decrement and the body uses it after, so 3 ops run as
    // 2, 1, 0 and an empty span runs none, without the unsigned counter wrapping inside the loop.
    // The first failure stops the walk and leaves the lower-numbered ops for another run.
    for (std::uint64_t number = ops.size(); number-- > 0;)
        if (auto restored = restore_op(context, transaction_dir, ops[number], number); !restored) return restored;
    return {};
}

}  // namespace tarvo
