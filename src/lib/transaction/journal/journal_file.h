#pragma once
// The journal on disk: "active.json" in the working folder and "manifest.json" in the transaction
// folder, written together and read back strictly.

#include <filesystem>
#include <optional>
#include <string>

#include "failures/failure.h"
#include "transaction/journal/journal.h"

namespace tarvo {

// Writes the journal's bytes durably to "manifest.json" in its transaction folder
// ("BACKUP_MANIFEST_SAVE" over the write failure; "active.json" is then left alone), then the same
// bytes to "active.json" ("JOURNAL_SAVE" over the write failure).
Status save_journal(const std::filesystem::path& repair_dir, const Journal& journal);

// A journal left "applying" by a transaction that did not finish.
struct PendingJournal {
    Journal journal;
    // The full path of the journal's transaction folder.
    std::filesystem::path transaction_dir;
};

// The bytes of "active.json", or nothing when it is not found. Failures: link failures, the OS
// error when its metadata or content cannot be read (a journal the tool cannot see is never taken
// for an absent one), "JOURNAL_TOO_LARGE" (above 16,777,215 bytes, checked before it is read).
Result<std::optional<std::string>> read_active_journal(const std::filesystem::path& repair_dir);

// Reads "active.json". Nothing when it is not found, or when its transaction ended
// ("completed", "rolled_back"). Failures: those of `read_active_journal`, "JOURNAL_INVALID", "JOURNAL_SCHEMA_STATUS",
// "JOURNAL_TRANSACTION_PATH" (a txn that is not "transactions/<index>..." of letters, digits and "-"), link failures.
// Per-op invariants are left to the recovery.
Result<std::optional<PendingJournal>> load_journal(const std::filesystem::path& repair_dir);

// Whether "active.json" is, or may be, the pending journal of the transaction `txn`: true when it
// names it, and when it cannot be read.
bool active_journal_may_name(const std::filesystem::path& repair_dir, const std::string& txn);

// The "status" of "active.json" as a look that trusts nothing else in it: nothing when the file is
// absent or its JSON is not an object with a string "status". The file is read as
// read_active_journal reads it; a text that is not JSON fails with the reader's message alone.
Result<std::optional<std::string>> peek_journal_status(const std::filesystem::path& repair_dir);

}  // namespace tarvo
