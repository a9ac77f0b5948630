#pragma once
// The stage of a run with "--verify": the staff's client manifest is fetched, and the whole
// client is checked against it and reported. Nothing in the game folder changes here; the repair
// of what the check finds is client_repair_stage's.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "client_check/client_check.h"
#include "client_check/client_manifest.h"
#include "event_log/event_log.h"
#include "failures/failure.h"
#include "release/release_file.h"
#include "server/download.h"
#include "server/http_client.h"

namespace tarvo {

struct ClientVerifyRequest {
    std::filesystem::path game_dir;
    std::filesystem::path repair_dir;
    std::string patch_base_url;
    // The history index the client stands at now; the manifest must describe exactly this one.
    std::uint64_t client_index = 0;
    // The signed release, in a build with a release key: the manifest must then be exactly the one
    // it signs for `client_index`.
    std::optional<Release> release;
    std::chrono::milliseconds retry_pause_step = kRetryPauseStep;
};

struct CheckedClient {
    ClientManifest manifest;
    ClientCheckReport report;
};

// Downloads "cliente/manifest.jsonl" into the downloads folder with the download rules (with a
// release, only the bytes it signs: "CLIENT_MANIFEST_UNSIGNED" when it signs none for the client's
// index), reads it ("CLIENT_MANIFEST_..."), requires its index to be the client's
// ("CLIENT_MANIFEST_INDEX"), checks the client with progress on the console, writes
// "client_check_start" and "client_check_result" (every damaged name) and prints the report with
// the first 20 names.
Result<CheckedClient> check_whole_client(const ClientVerifyRequest& request, HttpClient& client, EventLog& log);

// The console's closing line for a client that matches its manifest, and "client_verified" with
// "complete_client_integrity_verified": true.
Status report_client_verified(EventLog& log, std::string_view message);

// The check of a diagnosis: damage found ends with "CLIENT_DAMAGED: {n} ...".
Status verify_client(const ClientVerifyRequest& request, HttpClient& client, EventLog& log);

inline constexpr std::string_view kClientManifestUrlPath = "cliente/manifest.jsonl";
inline constexpr std::string_view kClientManifestDownload = "client-manifest.jsonl";
inline constexpr std::string_view kClientVerifiedMessage =
    "Cliente verificado: todos os arquivos e entradas listados conferem.";

}  // namespace tarvo
