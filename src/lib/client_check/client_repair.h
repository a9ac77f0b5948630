#pragma once
// The repair of the client as one transaction of the patch engine: the objects of the repair plan
// fetched into a new transaction folder, the loose files staged as ops, each archive merged (or
// rebuilt whole) as one op, then the same commit, rollback and recovery as a patch. The history
// files are not changed.

#include <chrono>
#include <filesystem>
#include <string>

#include "client_check/client_repair_plan.h"
#include "failures/failure.h"
#include "server/download.h"
#include "server/http_client.h"
#include "transaction/transaction_context.h"

namespace tarvo {

struct ClientRepair {
    // The working folder's downloads folder.
    std::filesystem::path downloads_dir;
    // The base URL of the patch server.
    std::string base_url;
    // They must still hold the client's index at the commit, which the repair does not advance.
    TrustedHistories histories;
    std::chrono::milliseconds retry_pause_step = kRetryPauseStep;
};

// Rolls back a transaction left "applying" first, as before a patch. Fetches every object the plan
// needs (see fetch_client_object) before anything is staged; a failure before the commit leaves
// the game folder untouched and no transaction folder behind. The commit and its failures are
// commit_stage's.
Status repair_client(const TransactionContext& context, const ClientRepair& repair, const ClientRepairPlan& plan,
                     HttpClient& client);

}  // namespace tarvo
