#pragma once
// Holding the client's and launchers' executables open, so that none of them runs or starts
// while the tool works.

#include <filesystem>

#include "driver/held_handles.h"
#include "failures/failure.h"

namespace tarvo {

// Opens "kelmon.exe", "Autopatch Tarvo.exe", "TARVO RPG.exe" and "Tarvo Launcher Updater.exe"
// of the game folder for writing, letting others only read and delete them; a running program's
// file refuses that ("PROGRAM_GUARD: {name}; feche o cliente/launcher"). A name that is not a
// regular file is skipped. Changes no file. On failure the files already opened are closed.
Result<HeldHandles> guard_programs(const std::filesystem::path& game_dir);

}  // namespace tarvo
