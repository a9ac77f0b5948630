#pragma once
// What a patch is to be made of, and the rules the player's program holds a patch's entries to,
// applied before anything is written.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "failures/failure.h"
#include "source_folder.h"

namespace tarvo::staff {

struct PatchContents {
    std::vector<SourceFile> files;
    std::vector<std::string> removals;
    // The GRF archive a merging patch goes into; none for a loose-files patch.
    std::optional<std::string> target_grf;
};

// Every name must be storable in a patch archive and pass the planning's rules (path rules with
// the protected names, plain ASCII for loose files, no two names landing on one file), every file
// must be within the entry limit, all of them within the expanded limit, and the target of a
// merging patch must be a GRF name the path rules accept. `client_dir` is an empty folder standing
// in for a client; nothing is written.
Status check_patch_contents(const std::filesystem::path& client_dir, const PatchContents& contents);

}  // namespace tarvo::staff
