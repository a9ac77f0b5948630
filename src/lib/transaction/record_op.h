#pragma once
// Recording one change of a transaction: the verified backup of the file it replaces and the op
// that names both states.

#include <filesystem>
#include <optional>
#include <string_view>

#include "event_log/event_log.h"
#include "failures/failure.h"
#include "transaction/journal.h"

namespace tarvo {

// Appends op number i = journal.ops.size() for `relative`: when the target exists, copies it to
// file i of "backup", flushes and verifies the copy by SHA-256; hashes `stage` (the file op i will
// publish; none for a deletion); logs "backup_ready". Failures: "OP_DUPLICATE" (same relative
// ignoring ASCII case), "BACKUP_COPY: {relative}", "BACKUP_SYNC", "BACKUP_VERIFY: {relative}",
// path, hashing and log failures. The journal is unchanged on failure.
Status record_op(const std::filesystem::path& game_dir, const std::filesystem::path& transaction_dir,
                 std::string_view relative, Journal& journal, const std::optional<std::filesystem::path>& stage,
                 EventLog& log);

}  // namespace tarvo
