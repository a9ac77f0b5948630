#pragma once
// The commit stage of a patch transaction, once every op is staged and recorded: the only stage
// that changes the game folder, and the one that rolls the transaction back when publishing fails.

#include "failures/failure.h"
#include "transaction/journal/journal.h"
#include "transaction/transaction_context.h"
#include "transaction/transaction_dir.h"

namespace tarvo {

// No client or launcher may run and the histories must still hold their index; then the
// journal is saved as "applying" and the transaction folder kept, every op is published
// (commit_transaction), "patch_complete" is logged and the working copies are cleaned up. A
// failure before the journal is saved is returned as it is (the folder is still temporary). A
// failed commit is logged as "commit_failure" and the ops it reached are rolled back: the result is
// then "PATCH_ROLLED_BACK: historico e arquivos anteriores preservados" or "ROLLBACK_INCOMPLETE:
// {rollback}; backups preservados; nao abrir jogo", over the commit failure.
Status commit_stage(const TransactionContext& context, TransactionFolder& folder, Journal& journal,
                    const TrustedHistories& histories);

}  // namespace tarvo
