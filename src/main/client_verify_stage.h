#pragma once
// The stage of a run with "--verify": the staff's client manifest is fetched, and the whole
// client is checked against it and reported. Nothing in the game folder changes here.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "event_log/event_log.h"
#include "failures/failure.h"
#include "server/download.h"
#include "server/http_client.h"

namespace tarvo {

struct ClientVerifyRequest {
    std::filesystem::path game_dir;
    std::filesystem::path repair_dir;
    std::string patch_base_url;
    // The history index the client stands at now; the manifest must describe exactly this one.
    std::uint64_t client_index = 0;
    std::chrono::milliseconds retry_pause_step = kRetryPauseStep;
};

// Downloads "cliente/manifest.jsonl" into the downloads folder with the download rules, reads it
// ("CLIENT_MANIFEST_..."), requires its index to be the client's ("CLIENT_MANIFEST_INDEX"),
// checks the client with progress on the console, and reports: "client_check_start",
// "client_check_result" and, when every listed file and entry matched, "client_verified" with
// "complete_client_integrity_verified": true. Damage found ends with
// "CLIENT_DAMAGED: {n} ...", after every damaged name has been logged and the first 20 printed.
Status verify_client(const ClientVerifyRequest& request, HttpClient& client, EventLog& log);

inline constexpr std::string_view kClientManifestUrlPath = "cliente/manifest.jsonl";
inline constexpr std::string_view kClientManifestDownload = "client-manifest.jsonl";

}  // namespace tarvo
