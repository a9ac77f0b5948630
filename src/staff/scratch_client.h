#pragma once
// A stand-in for "any player's client", for checking a patch without a real client folder: an
// empty folder given just what the patch needs of a client to get past the rules that depend on
// the client (the DATA.INI it may carry, the GRF archive it merges into). Those conditions come
// back as notes for the staff instead.

#include <filesystem>
#include <string>
#include <vector>

#include "failures/failure.h"

namespace tarvo::staff {

// Prepares the empty folder `client_dir` for the archive at `archive_path` and returns the notes
// on what every real client must hold. An archive that cannot be opened gets no preparation:
// planning reports it.
Result<std::vector<std::string>> prepare_scratch_client(const std::filesystem::path& client_dir,
                                                        const std::filesystem::path& archive_path);

}  // namespace tarvo::staff
