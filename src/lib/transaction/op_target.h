#pragma once
// What commit, rollback and staging share about the file of one op: where it is and what state it
// is in.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "failures/failure.h"

namespace tarvo {

// Resolves an op's relative path under the game folder. The launchers' history files
// ("Autopatch Tarvo.dat", "TARVO RPG.dat", byte for byte) are the only ones exempt from the
// protected-file rule.
Result<std::filesystem::path> resolve_op_target(const std::filesystem::path& game_dir, std::string_view relative);

// A file's state: its SHA-256, or nothing when it is not found. Any other failure to read its
// metadata is returned as the OS error, and so is a hashing failure.
Result<std::optional<std::string>> file_state(const std::filesystem::path& path);

}  // namespace tarvo
