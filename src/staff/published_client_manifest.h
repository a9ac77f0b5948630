#pragma once
// The client manifest a patch server's folder publishes beside its list
// ("cliente/manifest.jsonl"), read as far as a player's program reads it before parsing.

#include <filesystem>
#include <optional>
#include <string>

#include "failures/failure.h"

namespace tarvo::staff {

// "cliente/manifest.jsonl", as the folder and the staff's reports name it.
std::string published_client_manifest_name();

// The manifest's bytes, at most the manifest limit; none when the folder publishes no manifest.
// Failures, after the manifest's name: the read's, "CLIENT_MANIFEST_SIZE_LIMIT".
Result<std::optional<std::string>> read_published_client_manifest(const std::filesystem::path& server_dir);

}  // namespace tarvo::staff
