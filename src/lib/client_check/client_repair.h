#pragma once
// The repair of the client as one transaction of the patch engine: the objects of the repair plan
// fetched into a new transaction folder, the loose files staged as ops, each archive merged (or
// rebuilt whole) as one op, then the same commit, rollback and recovery as a patch. The history
// files are not changed.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "client_check/client_repair_plan.h"
#include "driver/held_handles.h"
#include "event_log/event_log.h"
#include "failures/failure.h"
#include "server/download.h"
#include "server/http_client.h"

namespace tarvo {

struct ClientRepair {
    // The canonical game folder and its working folder ".tarvo-repair", with its downloads folder.
    std::filesystem::path game_dir;
    std::filesystem::path repair_dir;
    std::filesystem::path downloads_dir;
    // The base URL of the patch server.
    std::string base_url;
    // The trusted history files, and the index they hold and must still hold at the commit.
    std::vector<std::string> history_names;
    std::uint64_t index = 0;
    std::chrono::milliseconds retry_pause_step = kRetryPauseStep;
};

// Rolls back a transaction left "applying" first, as before a patch. Fetches every object the plan
// needs (see fetch_client_object) before anything is staged; a failure before the commit leaves
// the game folder untouched and no transaction folder behind. The commit and its failures are
// commit_stage's.
Status repair_client(const ClientRepair& repair, const ClientRepairPlan& plan, HttpClient& client, EventLog& log,
                     HeldHandles& held);

}  // namespace tarvo
