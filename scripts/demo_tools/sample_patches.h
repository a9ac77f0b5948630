#pragma once
// The demo's patch host: the patch list and the patch archives under "direzuzu/".

#include <filesystem>

namespace tarvo::demo {

// Writes "direzuzu/plist.txt" and "direzuzu/data/*.thor" under the host's document root.
// Throws std::runtime_error when a file cannot be written.
void write_patch_host(const std::filesystem::path& document_root);

}  // namespace tarvo::demo
