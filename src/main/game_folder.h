#pragma once
// Which folder a run works on, and the check that it really is a game client folder.

#include <filesystem>
#include <string_view>

#include "failures/failure.h"

namespace tarvo {

// The folder that holds the program's own executable file, or "." when the system cannot say or
// the path has no parent.
std::filesystem::path default_game_folder();

// True when `folder` joined with `name` is a regular file: readable metadata, neither a folder nor
// a link of any kind (the entry itself, never followed).
bool holds_regular_file(const std::filesystem::path& folder, std::string_view name);

// True when the folder holds "kelmon.exe" and "DATA.INI" as regular files.
bool holds_client_files(const std::filesystem::path& folder);

// Checks that `game_dir` is a game client folder free of links and returns its canonical form.
// Without "kelmon.exe" the folder is still accepted outside diagnose mode when an unfinished
// transaction (".tarvo-repair/active.json") may bring the client executable back.
Result<std::filesystem::path> validate_game_folder(const std::filesystem::path& game_dir, bool diagnose);

}  // namespace tarvo
