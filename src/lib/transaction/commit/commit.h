#pragma once
// Publishing the ops of a transaction whose journal is saved as "applying": the one step of a
// transaction that changes the game folder.

#include <cstddef>
#include <filesystem>

#include "failures/failure.h"
#include "transaction/journal/journal.h"
#include "transaction/transaction_context.h"

namespace tarvo {

struct CommitContext {
    const TransactionContext& transaction;
    // Status "applying" with every op; "completed" after a successful commit.
    Journal& journal;
    const std::filesystem::path& transaction_dir;
    // How many ops, from the first, the commit may have changed so far. An op whose checks failed
    // before its file was touched is not counted: a rollback must leave it alone.
    std::size_t reached = 0;
};

// Publishes every op in journal order: checks the target still holds its "before" state
// ("COMMIT_CONCURRENT_CHANGE: {relative}") and the stage file its "after" content
// ("STAGE_HASH_MISMATCH"), puts the stage file in place ("COMMIT_REPLACE: {relative}", moving a
// running executable to file i of "retired") or deletes the target ("COMMIT_REMOVE: {relative}"),
// reads it back ("COMMIT_READBACK_MISMATCH: {relative}", after putting that one file back in its
// "before" state, so that a rollback finds it in a state the journal knows) and logs
// "commit_file". Then saves the journal as "completed". Does not roll back the other ops: see
// commit_stage.
Status commit_transaction(CommitContext& context);

}  // namespace tarvo
