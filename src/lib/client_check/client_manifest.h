#pragma once
// The client manifest the staff publish beside the patch list ("cliente/manifest.jsonl"): every
// loose file of a reference client with its size and SHA-256, and every GRF archive with the
// size and SHA-256 of each entry's uncompressed content. JSON Lines: a header, then one line per
// file, archive and entry; an archive's line comes before the lines of its entries.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "failures/failure.h"

namespace tarvo {

// The largest manifest read.
inline constexpr std::uint64_t kClientManifestLimit = 268435456;

// The folder beside the patch list that holds the manifest and its object store.
inline constexpr std::string_view kClientManifestFolder = "cliente";

inline constexpr std::string_view kClientManifestFormat = "tarvo-client";
inline constexpr std::uint64_t kClientManifestVersion = 1;

// A loose file of the client, whole. `path` uses "/" between its parts.
struct ClientFile {
    std::string path;
    std::uint64_t size = 0;
    std::string sha256;

    friend bool operator==(const ClientFile&, const ClientFile&) = default;
};

// One entry of a GRF archive: its name exactly as stored (decoded from Windows-1252), and the size
// and SHA-256 of its uncompressed content.
struct ClientEntry {
    std::string name;
    std::uint64_t size = 0;
    std::string sha256;

    friend bool operator==(const ClientEntry&, const ClientEntry&) = default;
};

// A GRF archive of the client, checked by its entries, never as a whole file.
struct ClientArchive {
    std::string path;
    std::vector<ClientEntry> entries;

    friend bool operator==(const ClientArchive&, const ClientArchive&) = default;
};

struct ClientManifest {
    // The history index the manifest describes.
    std::uint64_t index = 0;
    std::vector<ClientFile> files;
    std::vector<ClientArchive> archives;

    std::uint64_t entry_count() const;
    friend bool operator==(const ClientManifest&, const ClientManifest&) = default;
};

// Reads a manifest strictly: at most kClientManifestLimit bytes, one JSON object per line, each
// line ended by "\n", no blank line, the header's counts matching the lines that follow, every
// path and entry name within the tool's path rules (protected names refused), no file, archive
// or entry twice (ignoring letter case and the kind of slash), each entry after its archive's
// line. Failures: "CLIENT_MANIFEST_SIZE_LIMIT", "CLIENT_MANIFEST_LINE: linha {n} invalida" over
// the reader's message, "CLIENT_MANIFEST_COUNT", "CLIENT_MANIFEST_PATH: linha {n}" over the
// path rule's failure, "CLIENT_MANIFEST_DUPLICATE: linha {n}", "CLIENT_MANIFEST_ARCHIVE".
Result<ClientManifest> read_client_manifest(std::string_view bytes);

// The manifest's bytes in the order given: the header, the file lines, then each archive's line
// followed by its entries' lines. Members in the order of the format, no white space.
std::string render_client_manifest(const ClientManifest& manifest);

}  // namespace tarvo
