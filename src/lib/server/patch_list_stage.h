#pragma once
// The stage of a run that reaches the official patch server: it builds the run's one HTTPS client
// and fetches the patch list with it. The run keeps both for the downloads that follow.

#include <filesystem>
#include <string_view>

#include "event_log/event_log.h"
#include "failures/failure.h"
#include "server/http_client.h"
#include "server/manifest.h"

namespace tarvo {

struct PatchServerAccess {
    HttpClient client;
    Manifest manifest;
};

// Writes "Consultando atualizacoes oficiais por HTTPS...", builds the client and fetches
// `patch_base_url` + "plist.txt" into "downloads/plist.txt" of `repair_dir`. Failures of either
// step come back unchanged.
Result<PatchServerAccess> fetch_official_patch_list(std::string_view patch_base_url,
                                                    const std::filesystem::path& repair_dir, EventLog& log);

}  // namespace tarvo
