#pragma once
// Recording one change of a transaction: the verified backup of the file it replaces and the op
// that names both states.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "failures/failure.h"
#include "transaction/journal/journal.h"
#include "transaction/transaction_context.h"

namespace tarvo {

// Appends op number i = journal.ops.size() for `relative`: when the target exists, copies it to
// file i of "backup", flushes and verifies the copy by SHA-256; logs "backup_ready". `after` is the
// SHA-256 of the content op i will publish (none for a deletion), taken from its source: the
// caller has proven stage file i against it. Failures: "OP_DUPLICATE" (same relative
// ignoring ASCII case), "BACKUP_COPY: {relative}", "BACKUP_SYNC", "BACKUP_VERIFY: {relative}",
// path, hashing and log failures. The journal is unchanged on failure.
Status record_op(const TransactionContext& context, const std::filesystem::path& transaction_dir,
                 std::string_view relative, Journal& journal, std::optional<std::string> after);

}  // namespace tarvo
