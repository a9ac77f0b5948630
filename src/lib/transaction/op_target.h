#pragma once
// What commit, rollback and staging share about the file of one op: where it is, what state it is
// in, and what becomes of its handle once it is published.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "driver/held_handles.h"
#include "failures/failure.h"
#include "platform/file.h"

namespace tarvo {

// Resolves an op's relative path under the game folder. The launchers' history files
// ("Autopatch Tarvo.dat", "TARVO RPG.dat", byte for byte) are the only ones exempt from the
// protected-file rule.
Result<std::filesystem::path> resolve_op_target(const std::filesystem::path& game_dir, std::string_view relative);

// A file's state: its SHA-256, or nothing when its metadata cannot be read (absent or any error).
// A hashing failure is returned.
Result<std::optional<std::string>> file_state(const std::filesystem::path& path);

// Keeps the published file open in `held` when `relative` names one of the retirable executables,
// so that no program starts from it before the run ends; closes it otherwise.
void hold_if_executable(HeldHandles& held, std::string_view relative, platform::File published);

}  // namespace tarvo
