#pragma once
// The staff's reference client: a real client kept at the server's newest patch, brought to each
// newly published patch with the players' own transaction engine, so that the client manifest
// written from it describes exactly what a player's client holds at that index.

#include <cstdint>
#include <filesystem>
#include <string>

#include "driver/lock_set.h"
#include "failures/failure.h"
#include "history/selection.h"
#include "server/manifest.h"

namespace tarvo::staff {

// A reference client checked and locked for one update.
struct ReferenceClient {
    std::filesystem::path game_dir;  // canonical
    HistoryChoice history;
    LockSet locks;
};

// Checked before the server folder changes: a client folder free of links, no program of the
// client running, no unfinished transaction, and a history at the newest index of `list_before`
// (the list as it was), so that the patch that follows is the one to apply. Takes the locks the
// players' program takes.
Result<ReferenceClient> prepare_reference_client(const std::filesystem::path& client_dir, const Manifest& list_before);

// Applies `archive`, the patch of `entry`, as one transaction, with the event log in the client's
// own working folder; the history files move to the patch's index.
Status update_reference_client(const ReferenceClient& client, const std::filesystem::path& archive,
                               const ManifestEntry& entry, const std::string& legacy_1135_sha256);

}  // namespace tarvo::staff
