#pragma once
// The client manifest a patch folder publishes ("cliente/manifest.jsonl"), checked as the players'
// program will meet it: read strictly, describing the list's newest index (a player run refuses a
// manifest of another index than its history after the pending patches, so every up-to-date
// player's check would fail), and every object it names in the store ("cliente/objetos/")
// inflating to exactly the content it lists. Objects of the store that the manifest does not name
// are counted: a store keeps the objects of earlier manifests too.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "failures/failure.h"

namespace tarvo::staff {

// One object of the store and what the player's program would meet with it.
struct ClientObjectFinding {
    // "objetos/<2 hex>/<sha256>"
    std::string object;
    // The first file or entry of the manifest that names it.
    std::string named_by;
    Failure failure;
};

struct ClientManifestReport {
    // The manifest could not be read: nothing else was checked.
    std::optional<Failure> read_failure;
    std::uint64_t index = 0;
    std::uint64_t newest_index = 0;
    // The manifest describes another index than the list's newest.
    std::optional<Failure> index_failure;
    std::size_t files = 0;
    std::size_t archives = 0;
    std::size_t entries = 0;
    // The different objects the manifest names.
    std::size_t objects = 0;
    std::vector<ClientObjectFinding> failures;
    // Contents above the entry limit: the players' program checks them but cannot repair them,
    // so their objects are not inflated.
    std::vector<ClientObjectFinding> notes;
    std::size_t unnamed_objects = 0;

    bool passed() const;
};

// Checks the manifest of the patch folder `server_dir` against the list's newest index; none when
// the folder publishes no manifest. Only a store that cannot be listed is a failure of the check.
Result<std::optional<ClientManifestReport>> check_published_client_manifest(const std::filesystem::path& server_dir,
                                                                            std::uint64_t newest_index);

// The report in Portuguese, for the console, in the style of the patch folder's report.
std::string render_client_manifest_report(const ClientManifestReport& report);

}  // namespace tarvo::staff
