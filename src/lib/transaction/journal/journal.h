#pragma once
// The transaction journal: the record of every file a transaction changes, with the SHA-256 of
// each file before and after the change, from which an interrupted transaction is rolled back.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "failures/failure.h"

namespace tarvo {

// The only journal format version this program writes and reads.
inline constexpr std::uint32_t kJournalSchema = 1;

enum class JournalStatus {
    applying,     // saved right before the first file is published; a crash leaves it for recovery
    completed,    // every op was published and read back
    rolled_back,  // every op was undone and verified
};

// "applying", "completed" or "rolled_back".
std::string_view journal_status_text(JournalStatus status);

// One file changed by the transaction. Op number i (its position in `Journal::ops`) owns file i
// in the "stage", "backup", "retired" and "rollback_retired" folders of the transaction folder.
struct Op {
    // The file's path relative to the game folder, exactly as planned.
    std::string relative;
    // True when the file existed before the transaction (backup i then holds its copy);
    // true exactly when `before_sha` is present.
    bool backup = false;
    // SHA-256 of the file before the transaction (64 lower-case hex digits); none when absent.
    std::optional<std::string> before_sha;
    // SHA-256 of the staged new content; none when the op deletes the file.
    std::optional<std::string> after_sha;

    friend bool operator==(const Op&, const Op&) = default;
};

struct Journal {
    JournalStatus status = JournalStatus::applying;
    // The patch index of the transaction.
    std::uint64_t index = 0;
    // The transaction folder relative to the working folder: "transactions/" + folder name.
    std::string txn;
    // The changes, in application order.
    std::vector<Op> ops;

    friend bool operator==(const Journal&, const Journal&) = default;
};

// The journal's file form: pretty JSON (two-space indent, members in declaration order, "schema"
// first), no line break after the closing brace. "manifest.json" and "active.json" hold these bytes.
std::string render_journal(const Journal& journal);

// Reads the file form strictly: exactly one JSON object of the journal's shape followed only by
// white space, no unknown or repeated member, unsigned integers in range, no byte-order mark and no
// NUL byte. Shape errors fail with
// "JOURNAL_INVALID" over the reader's message; a schema other than 1 or an unknown status fails
// with "JOURNAL_SCHEMA_STATUS". The txn text and the per-op invariants are not checked here.
Result<Journal> parse_journal(std::string_view bytes);

}  // namespace tarvo
