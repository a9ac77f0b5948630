#pragma once
// The run: everything between an open event log and the closing message.

#include <filesystem>
#include <optional>
#include <string>

#include "event_log/event_log.h"
#include "platform/signature.h"
#include "release/release_key.h"
#include "run_options.h"
#include "tarvo_build_settings.h"

namespace tarvo {

// The product's fixed settings; tests in the same process point the run at a loopback server.
struct RunSettings {
    std::string patch_base_url = build_settings::kPatchBaseUrl;
    std::string legacy_1135_sha256 = build_settings::kLegacy1135Sha256;
    // With a key, the run holds the patch list and every archive to the release the staff signed
    // with it; without one, it trusts the patch host as it always did.
    std::optional<platform::P256PublicKey> release_public_key = built_release_key();
};

// Runs the stages in order; the first failure ends the run. Everything the run takes (locks,
// handles, clients) is released before it returns.
Status run_repair(const RunOptions& options, const std::filesystem::path& game_dir, EventLog& log,
                  const RunSettings& settings = {});

}  // namespace tarvo
