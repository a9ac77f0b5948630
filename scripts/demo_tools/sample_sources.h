#pragma once
// The demo's release material: for each sample patch, the folder of changed files and the list of
// removed ones, as the server's staff hand them to tarvo-staff make-patch.

#include <filesystem>

namespace tarvo::demo {

// Writes under `folder`: "1200-notice/" (the patch the client has already), "1201-system/" with
// "1201-remove.txt" (loose files), and "1202-data/" with "1202-remove.txt" (merged into data.grf).
// Throws std::runtime_error when a file cannot be written.
void write_patch_sources(const std::filesystem::path& folder);

}  // namespace tarvo::demo
