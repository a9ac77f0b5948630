#pragma once
// The check of a patch folder before it is published: the folder as the patch server will serve
// it ("plist.txt" and "data/"), held to every rule the tool applies before a player's client
// changes, and optionally planned against a real client folder without changing it.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "client_manifest_check.h"
#include "failures/failure.h"
#include "history/selection.h"
#include "server/manifest.h"

namespace tarvo::staff {

struct PatchCheck {
    ManifestEntry entry;
    // What the player would see when this patch fails, as the tool reports it.
    std::optional<Failure> failure;
    // What the patch delivers, when it passed.
    std::string summary;
    // Conditions that every player's client must meet, found without a real client.
    std::vector<std::string> notes;
};

struct PatchFolderReport {
    // The list could not be read: no patch was checked.
    std::optional<Failure> list_failure;
    // Only with a client folder: its validation or history failed, or the history it holds.
    std::optional<Failure> client_failure;
    std::optional<HistoryChoice> history;
    std::vector<PatchCheck> patches;
    // The client manifest the folder publishes, when it has one and it was checked.
    std::optional<ClientManifestReport> client_manifest;

    bool passed() const;
};

struct PatchFolderCheck {
    std::filesystem::path patch_dir;
    // Plans the client's pending patches against it instead of every patch against a stand-in.
    std::optional<std::filesystem::path> client_dir;
    // SHA-256 of the verified legacy archive 1135, as the tool is built with.
    std::string legacy_1135_sha256;
    // Also checks the client manifest the folder publishes, if any, against the list's newest
    // index; publishing leaves it out, as the manifest it finds belongs to the list before.
    bool client_manifest = true;
};

// Checks the folder; only a failure to prepare the check itself (no temporary folder, a client
// object store that cannot be listed) is a failure.
Result<PatchFolderReport> check_patch_folder(const PatchFolderCheck& check);

// The report in Portuguese, for the console.
std::string render_patch_folder_report(const PatchFolderReport& report);

}  // namespace tarvo::staff
