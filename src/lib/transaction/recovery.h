#pragma once
// Rolling back a transaction that did not finish, from its journal alone.

#include <filesystem>

#include "driver/held_handles.h"
#include "failures/event_log.h"
#include "failures/failure.h"

namespace tarvo {

// Does nothing unless "active.json" holds an "applying" journal. Then first checks that every
// target and every backup is in a state the journal explains ("JOURNAL_DUPLICATE",
// "JOURNAL_BACKUP_FLAG", "BACKUP_HASH_MISMATCH: {relative}", "RECOVERY_CONCURRENT_CHANGE:
// {relative}"; nothing is changed on these), then restores the ops last first, skipping those
// already undone ("ROLLBACK_REMOVE_CREATED: {relative}", "ROLLBACK_RESTORE: {relative}",
// "ROLLBACK_VERIFY: {relative}"), saves the journal as "rolled_back" and cleans the working
// subfolders. Restored executables go to `held`, still open. Event log failures are ignored.
// Running it again after a failure skips what was already restored.
Status recover_transaction(const std::filesystem::path& game_dir, const std::filesystem::path& repair_dir,
                           EventLog& log, HeldHandles& held);

}  // namespace tarvo
