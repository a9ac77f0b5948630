#pragma once
// The floor of the whole-client check: one core doing the same work the plain way, one step after
// the other. Every entry of the client's archive read, inflated with zlib and hashed with SHA-256,
// then every other file of the folder read and hashed.

#include <filesystem>

namespace bench {

// False, with the reason printed, when the archive does not open or an entry does not inflate.
bool hash_client_on_one_core(const std::filesystem::path& game_dir, const std::filesystem::path& archive);

}  // namespace bench
