#pragma once
// A patch archive made from a folder of changed files: checked with the player's program's own
// rules before it is written, compressed on every core, read back as the player's program reads
// it, and only then put in place. A refused or failed patch leaves nothing behind.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "failures/failure.h"

namespace tarvo::staff {

struct MakePatchRequest {
    std::filesystem::path source_dir;
    std::filesystem::path output;
    // The GRF archive a merging patch goes into; a loose-files patch without it.
    std::optional<std::string> into;
    std::optional<std::filesystem::path> removal_list;
    // Compression threads; every core when none.
    std::optional<unsigned> workers;
};

struct MadePatch {
    std::size_t files = 0;
    std::size_t removals = 0;
    std::uint64_t archive_bytes = 0;
    // What every client must hold for the patch to pass.
    std::vector<std::string> notes;
};

Result<MadePatch> make_patch(const MakePatchRequest& request);

}  // namespace tarvo::staff
