#include "transaction/commit/commit.h"

#include "file_safety/entry_presence.h"
#include "file_safety/file_hash.h"
#include "platform/file_system.h"
#include "transaction/commit/copy_replace.h"
#include "transaction/commit/held_executables.h"
#include "transaction/journal/journal_file.h"
#include "transaction/journal/op_target.h"
#include "transaction/rollback/rollback.h"
#include "transaction/sha_value.h"
#include "transaction/transaction_dir.h"

namespace tarvo {
namespace {

// The target must still be exactly what was backed up (or still absent).
Status check_before_state(const Result<std::optional<std::string>>& state, const Op& op) {
    if (!state) return failed(state.error());
    if (*state != op.before_sha) return failed(fail<FailureCode::CommitConcurrentChange>(op.relative));
    return {};
}

// The stage file must still hold exactly what was staged before the target is touched.
Status check_stage(const CommitContext& context, const Op& op, std::uint64_t number) {
    if (!op.after_sha) return {};
    // A stage file that cannot be hashed, a missing one included, fails as its hashing does.
    const auto staged = sha256_file(numbered_file(context.transaction_dir, kStageFolder, number));
    if (!staged) return failed(staged.error());
    if (*staged != *op.after_sha) return failed(fail<FailureCode::StageHashMismatch>());
    return {};
}

Status publish_op(const CommitContext& context, const std::filesystem::path& target, const Op& op,
                  std::uint64_t number) {
    if (!op.after_sha) {
        const auto exists = entry_exists(target);
        if (!exists) return failed(with_context<FailureCode::CommitRemove>(exists.error(), op.relative));
        if (!*exists) return {};
        if (auto removed = platform::delete_file(target); !removed)
            return failed(with_context<FailureCode::CommitRemove>(removed.error(), op.relative));
        return {};
    }
    auto published = copy_file_replace(numbered_file(context.transaction_dir, kStageFolder, number), target,
                                       numbered_file(context.transaction_dir, kRetiredFolder, number));
    if (!published) return failed(with_context<FailureCode::CommitReplace>(published.error(), op.relative));
    hold_if_executable(context.transaction.held, op.relative, std::move(*published));
    return {};
}

// The published file must read back as the op's "after" state. One that does not is in neither of
// the states the journal knows, which a rollback would refuse as someone else's change: it is put
// back from its backup at once, so that the rollback of the transaction finds it as it was. Should
// that fail, the rollback stops on the file and says so.
Status check_after_state(CommitContext& context, const std::filesystem::path& target, const Op& op,
                         std::uint64_t number) {
    const auto state = file_state(target);
    if (!state) return failed(state.error());
    if (*state == op.after_sha) return {};
    (void)restore_op(context.transaction, context.transaction_dir, op, number);
    return failed(fail<FailureCode::CommitReadbackMismatch>(op.relative));
}

Status commit_op(CommitContext& context, const Op& op, std::uint64_t number) {
    const auto target = resolve_op_target(context.transaction.game.path(), op.relative);
    if (!target) return failed(target.error());
    // The target is hashed while the stage file is; the target's check still comes first.
    auto state = start_file_state(*target);
    if (!state) return failed(state.error());
    const Status stage_checked = check_stage(context, op, number);
    if (auto checked = check_before_state(std::move(*state).finish(), op); !checked) return checked;
    if (!stage_checked) return stage_checked;
    context.reached = number + 1;
    if (auto published = publish_op(context, *target, op, number); !published) return published;

    if (auto checked = check_after_state(context, *target, op, number); !checked) return checked;

    return log_event(context.transaction.log, "commit_file",
                     EventDetails{{"index", context.journal.index},
                                  {"file", op.relative},
                                  {"before_sha256", sha_value(op.before_sha)},
                                  {"after_sha256", sha_value(op.after_sha)},
                                  {"backup", op.backup}});
}

}  // namespace

Status commit_transaction(CommitContext& context) {
    for (std::uint64_t number = 0; number < context.journal.ops.size(); ++number)
        if (auto committed = commit_op(context, context.journal.ops[number], number); !committed) return committed;
    context.journal.status = JournalStatus::completed;
    return save_journal(context.transaction.working.path(), context.journal);
}

}  // namespace tarvo
