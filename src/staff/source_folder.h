#pragma once
// The folder of changed files a patch is made from: every regular file below it becomes an entry,
// named by its path inside the folder.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "failures/failure.h"

namespace tarvo::staff {

struct SourceFile {
    // The path inside the folder, its components joined by "\" as the game's archives name files.
    std::string name;
    std::filesystem::path path;
    std::uint64_t size = 0;
};

// Every regular file below `folder`, in no particular order. The folder itself must pass the link
// check; a link, a junction, any other reparse point or a special file (device, pipe, socket) below
// it is refused by its path inside the folder, and so is a name that is not text.
Result<std::vector<SourceFile>> list_source_files(const std::filesystem::path& folder);

}  // namespace tarvo::staff
