#pragma once
// A reference client described as a client manifest, for the staff who publish one.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>

#include "client_check/client_manifest.h"
#include "failures/failure.h"

namespace tarvo {

// Receives every content the manifest lists (a loose file's, an entry's) with its SHA-256.
using ClientContentSink = std::function<Status(std::string_view sha256, std::span<const std::uint8_t> content)>;

// Describes every regular file under `client_dir`: the archives the client's DATA.INI lists (read
// as the tool reads it) entry by entry, every other file whole. Files the tool never touches
// (DATA.INI, the launchers' history and lock files, the tool itself, its working folder) are left
// out; any other name outside the path rules, a link, a GRF archive that does not open or an
// enciphered entry is a failure naming it. Files, archives and entries are in byte order of their
// names, so that the same client always gives the same manifest.
Result<ClientManifest> describe_client(const std::filesystem::path& client_dir, std::uint64_t index,
                                       const ClientContentSink& sink);

// Writes the manifest of `client_dir` as "manifest.jsonl" in `out_dir` and every content it lists
// into the object store there (only objects not there yet). Returns the number of objects written.
struct PublishedClientManifest {
    ClientManifest manifest;
    std::uint64_t objects_written = 0;
};
Result<PublishedClientManifest> publish_client_manifest(const std::filesystem::path& client_dir,
                                                        const std::filesystem::path& out_dir, std::uint64_t index);

inline constexpr std::string_view kClientManifestFile = "manifest.jsonl";

}  // namespace tarvo
