#pragma once
// The two passes of a rollback over a journal left "applying".

#include <filesystem>
#include <span>

#include "driver/held_handles.h"
#include "event_log/event_log.h"
#include "failures/failure.h"
#include "transaction/journal/journal.h"
#include "transaction/transaction_context.h"

namespace tarvo {

// Op i of `ops` owns file i of the transaction folder's numbered folders.

// Proves, without changing anything, that every op's backup holds its "before" state and every
// target is in a state the journal explains. Failures: "JOURNAL_DUPLICATE", "JOURNAL_BACKUP_FLAG",
// "BACKUP_HASH_MISMATCH: {relative}", "RECOVERY_CONCURRENT_CHANGE: {relative}", path, link and
// hashing failures.
Status validate_rollback(const GameFolder& game, const std::filesystem::path& transaction_dir, std::span<const Op> ops);

// Puts the target of op `number` back in its "before" state unless it is there already, verifies
// it ("ROLLBACK_REMOVE_CREATED: {relative}", "ROLLBACK_RESTORE: {relative}", "ROLLBACK_VERIFY:
// {relative}") and logs "rollback_file". A running executable in the way is moved to file i of
// "rollback_retired"; a restored executable goes to `held`.
Status restore_op(const TransactionContext& context, const std::filesystem::path& transaction_dir, const Op& op,
                  std::uint64_t number);

// Puts every op back in its "before" state, last op first, skipping those already there, and
// verifies each ("ROLLBACK_REMOVE_CREATED: {relative}", "ROLLBACK_RESTORE: {relative}",
// "ROLLBACK_VERIFY: {relative}"). A running executable in the way is moved to file i of
// "rollback_retired"; restored executables go to `held`.
Status restore_ops(const TransactionContext& context, const std::filesystem::path& transaction_dir,
                   std::span<const Op> ops);

}  // namespace tarvo
