#pragma once
// What commit, rollback and staging share about the file of one op: where it is and what state it
// is in.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "failures/failure.h"
#include "file_safety/file_hash.h"

namespace tarvo {

// Resolves an op's relative path under the game folder. The launchers' history files
// ("Autopatch Tarvo.dat", "TARVO RPG.dat", byte for byte) are the only ones exempt from the
// protected-file rule.
Result<std::filesystem::path> resolve_op_target(const std::filesystem::path& game_dir, std::string_view relative);

// A file's state: its SHA-256, or nothing when it is not found. Any other failure to read its
// metadata is returned as the OS error, and so is a hashing failure.
Result<std::optional<std::string>> file_state(const std::filesystem::path& path);

// A file's state taken while the caller goes on with its next step, as a file's SHA-256 is (see
// start_sha256_file): a large file is read on a second core.
class FileStateInProgress {
public:
    bool found() const { return digest_.has_value(); }
    // Waits for the hashing and closes the file: what file_state would have said when the file
    // was opened.
    Result<std::optional<std::string>> finish() &&;

private:
    friend Result<FileStateInProgress> start_file_state(const std::filesystem::path& path);

    // Nothing when the file was not found.
    std::optional<Sha256InProgress> digest_;
};

// Starts taking a file's state. Failures to look the file up or to open it are returned here, as
// file_state returns them; a failure of the hashing, by finish.
Result<FileStateInProgress> start_file_state(const std::filesystem::path& path);

}  // namespace tarvo
