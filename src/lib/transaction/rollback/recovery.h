#pragma once
// Rolling back a transaction that did not finish, from its journal.

#include <cstddef>
#include <filesystem>

#include "failures/failure.h"
#include "transaction/journal/journal.h"
#include "transaction/transaction_context.h"

namespace tarvo {

// Does nothing unless "active.json" holds an "applying" journal; then rolls back all its ops (see
// roll_back_transaction). Failures of reading the journal are returned as they are. Running it
// again after a failure skips what was already restored.
Status recover_transaction(const TransactionContext& context);

// Rolls back the first `reached` ops of `journal` (those whose files the commit may have changed;
// the later ones were never touched and are left alone). First checks that every such target and
// backup is in a state the journal explains ("JOURNAL_DUPLICATE", "JOURNAL_BACKUP_FLAG",
// "BACKUP_HASH_MISMATCH: {relative}", "RECOVERY_CONCURRENT_CHANGE: {relative}"; nothing is
// changed on these), then restores them last first, skipping those already undone
// ("ROLLBACK_REMOVE_CREATED: {relative}", "ROLLBACK_RESTORE: {relative}", "ROLLBACK_VERIFY:
// {relative}"), saves the journal as "rolled_back" and cleans the working subfolders. Restored
// executables go to `held`, still open. Event log failures are ignored.
Status roll_back_transaction(const TransactionContext& context, const std::filesystem::path& transaction_dir,
                             Journal& journal, std::size_t reached);

}  // namespace tarvo
