#pragma once
// What a repair of the client must put back, from the check's report: the loose files to write
// whole, and per archive either the entries to merge into it or, when its table cannot be read or
// it is missing, every listed entry to rebuild it from.

#include <cstdint>
#include <string>
#include <vector>

#include "client_check/client_check.h"
#include "client_check/client_manifest.h"

namespace tarvo {

struct ArchiveRepair {
    std::string path;
    // Rebuilt whole from `entries` (all listed ones) rather than merged into.
    bool rebuild = false;
    std::vector<ClientEntry> entries;
};

struct ClientRepairPlan {
    std::vector<ClientFile> files;
    std::vector<ArchiveRepair> archives;

    bool empty() const { return files.empty() && archives.empty(); }
    std::uint64_t entry_count() const;
    // The uncompressed content of everything to put back; what the objects to download inflate to.
    std::uint64_t content_bytes() const;
    // The part of content_bytes that rebuilds whole archives.
    std::uint64_t rebuild_bytes() const;
};

// The plan that turns every problem of `report` into the manifest's content, in the manifest's
// order. Problems that name nothing the manifest lists are not possible: the report comes from
// the check of this manifest.
ClientRepairPlan plan_client_repair(const ClientManifest& manifest, const ClientCheckReport& report);

}  // namespace tarvo
