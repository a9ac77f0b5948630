#pragma once
// A patch archive just written, read back as the player's program reads a downloaded one before it
// changes anything: opened and held to the limits, every entry name held to the planning's rules,
// the integrity list checked, every entry extracted within its limit. It must also hold exactly
// what it was made of.

#include <filesystem>
#include <string>
#include <vector>

#include "failures/failure.h"
#include "patch_contents.h"

namespace tarvo::staff {

// `scratch` is an empty folder of the check's own. Returns what every client must hold for the
// patch to pass (a merging patch's target), as notes for the staff.
Result<std::vector<std::string>> read_back_patch(const std::filesystem::path& scratch,
                                                 const std::filesystem::path& archive_path,
                                                 const PatchContents& contents);

}  // namespace tarvo::staff
