#pragma once
// The first stage of a run: the game folder and the tool's own folders in it.

#include <filesystem>

#include "failures/failure.h"

namespace tarvo {

struct RunFolders {
    std::filesystem::path game_dir;    // canonical
    std::filesystem::path repair_dir;  // the working folder ".tarvo-repair" inside it
    std::filesystem::path downloads_dir;
};

// Validates the game folder, checks the working folder for links and creates its "downloads"
// folder with any missing parent.
Result<RunFolders> prepare_run_folders(const std::filesystem::path& game_dir, bool diagnose);

}  // namespace tarvo
