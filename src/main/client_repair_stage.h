#pragma once
// The stage of a repair run with "--verify" once the pending patches are done: the whole client
// is checked and, when something listed is missing or damaged, repaired after its own
// confirmation in one transaction.

#include <filesystem>
#include <string>
#include <vector>

#include "client_verify_stage.h"
#include "failures/failure.h"
#include "server/http_client.h"
#include "transaction/transaction_context.h"

namespace tarvo {

struct ClientRepairOptions {
    // "--yes": the confirmation word is taken as given.
    bool yes = false;
    std::filesystem::path downloads_dir;
    // The trusted history files, which must still hold the client's index at the commit.
    std::vector<std::string> history_names;
};

// Checks the client (check_whole_client). A clean client is verified at once. Otherwise the
// repair is told (files, archives, entries, and the bytes an archive rebuilt whole downloads),
// "client_repair_start" is written, "REPARAR" is asked for ("CLIENT_REPAIR_CANCELED" for any
// other answer), and the repair runs ("CLIENT_REPAIR_APPLY" over its failure); after its commit
// the client is verified: every repaired content was proven as it was staged, and nothing else
// had anything wrong.
Status verify_and_repair_client(const TransactionContext& context, const ClientVerifyRequest& request,
                                const ClientRepairOptions& options, HttpClient& client);

}  // namespace tarvo
