#pragma once
// Removing a finished transaction's working copies: staged files, payload files and executables
// moved aside. Backups and "manifest.json" always stay.

#include <filesystem>

#include "event_log/event_log.h"

namespace tarvo {

// Empties and removes "stage", "payload", "retired" and "rollback_retired" of the transaction
// folder, in that order, deleting only regular files with all-digit names directly inside them.
// Anything unexpected ("CLEANUP_UNKNOWN_FILE", "CLEANUP_SCOPE", a link, a system error) stops the
// cleanup before that folder is touched and is logged as "staging_cleanup_warning"; it never fails.
void cleanup_transaction(const std::filesystem::path& transaction_dir, EventLog& log);

}  // namespace tarvo
