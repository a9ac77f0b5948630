#include "transaction/stage/record_op.h"

#include <optional>
#include <string>

#include "file_safety/durable_writer.h"
#include "file_safety/file_hash.h"
#include "platform/ascii_case.h"
#include "platform/file_system.h"
#include "transaction/journal/op_target.h"
#include "transaction/sha_value.h"
#include "transaction/transaction_dir.h"

namespace tarvo {
namespace {

// Copies the target to the backup path and puts the copy on disk; the copy's digest, for
// verify_backup, is taken beside the flush.
Result<Sha256InProgress> copy_to_backup(const std::filesystem::path& target, const std::filesystem::path& backup,
                                        std::string_view relative) {
    if (auto copied = platform::copy_file_over(target, backup); !copied)
        return failed(with_context<FailureCode::BackupCopy>(copied.error(), relative));
    auto written = DurableWriter::open_filled(backup, {.sync = FailureCode::BackupSync});
    if (!written) return failed(std::move(written.error()));
    return std::move(*written).seal_filled();
}

// Proves the backup on disk identical to the target's state before.
Status verify_backup(Sha256InProgress copy, std::string_view relative, const std::string& before) {
    auto copy_digest = std::move(copy).finish();
    if (!copy_digest) return failed(copy_digest.error());
    if (*copy_digest != before) return failed(fail<FailureCode::BackupVerify>(relative));
    return {};
}

}  // namespace

Status record_op(const TransactionContext& context, const std::filesystem::path& transaction_dir,
                 std::string_view relative, Journal& journal, std::optional<std::string> after) {
    for (const Op& op : journal.ops)
        if (platform::ascii_iequals(op.relative, relative)) return failed(fail<FailureCode::OpDuplicate>());

    const auto target = resolve_op_target(context.game.path(), relative);
    if (!target) return failed(target.error());
    // The target is copied to its backup while its state is taken; a failure to take the state
    // still comes first, as if the copy had waited for it.
    auto state = start_file_state(*target);
    if (!state) return failed(state.error());
    const std::uint64_t number = journal.ops.size();
    const auto backup = numbered_file(transaction_dir, kBackupFolder, number);
    std::optional<Result<Sha256InProgress>> copied;
    if (state->found()) copied = copy_to_backup(*target, backup, relative);
    auto before = std::move(*state).finish();
    if (!before) return failed(before.error());
    if (copied) {
        if (!*copied) return failed(std::move(copied->error()));
        if (auto verified = verify_backup(std::move(**copied), relative, **before); !verified) return verified;
    }

    if (auto logged = log_event(context.log, "backup_ready",
                                EventDetails{{"file", std::string(relative)},
                                             {"before_sha256", sha_value(*before)},
                                             {"after_sha256", sha_value(after)},
                                             {"backup_exists", before->has_value()}});
        !logged)
        return logged;

    const bool has_backup = before->has_value();
    journal.ops.push_back(Op{std::string(relative), has_backup, std::move(*before), std::move(after)});
    return {};
}

}  // namespace tarvo
