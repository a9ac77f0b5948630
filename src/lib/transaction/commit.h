#pragma once
// The commit: the only stage of a transaction that changes the game folder.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/held_handles.h"
#include "event_log/event_log.h"
#include "failures/failure.h"
#include "transaction/journal.h"
#include "transaction/transaction_dir.h"

namespace tarvo {

struct CommitContext {
    // Status "applying" with every op; "completed" after a successful commit.
    Journal& journal;
    const std::filesystem::path& game_dir;
    const std::filesystem::path& repair_dir;
    const std::filesystem::path& transaction_dir;
    // Receives the published files of RETIRABLE_EXECUTABLES, still open.
    HeldHandles& held;
    EventLog& log;
    // How many ops, from the first, the commit may have changed so far. An op whose checks failed
    // before its file was touched is not counted: a rollback must leave it alone.
    std::size_t reached = 0;
};

// Publishes every op in journal order: checks the target still holds its "before" state
// ("COMMIT_CONCURRENT_CHANGE: {relative}") and the stage file its "after" content
// ("STAGE_HASH_MISMATCH"), puts the stage file in place ("COMMIT_REPLACE: {relative}", moving a
// running executable to file i of "retired") or deletes the target ("COMMIT_REMOVE: {relative}"),
// reads it back ("COMMIT_READBACK_MISMATCH: {relative}") and logs "commit_file". Then saves the
// journal as "completed". Does not roll back: see commit_patch.
Status commit_transaction(CommitContext& context);

// The commit stage of a patch transaction, once every op is staged and recorded: no client or
// launcher may run, the histories must still hold `expected_index`, the journal is saved as
// "applying" and the transaction folder kept; then commit_transaction, "patch_complete" and the
// cleanup. A failure before the journal is saved is returned as it is (the folder is still
// temporary). A failed commit is logged as "commit_failure" and the ops it reached are rolled
// back: the result is then "PATCH_ROLLED_BACK: historico e arquivos anteriores preservados" or
// "ROLLBACK_INCOMPLETE: {rollback}; backups preservados; nao abrir jogo", over the commit failure.
Status commit_patch(const std::filesystem::path& game_dir, const std::filesystem::path& repair_dir,
                    TransactionFolder& folder, Journal& journal, const std::vector<std::string>& history_names,
                    std::uint64_t expected_index, HeldHandles& held, EventLog& log);

}  // namespace tarvo
