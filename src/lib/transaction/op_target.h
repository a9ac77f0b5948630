#pragma once
// What commit, rollback and staging share about the file of one op: where it is and what state it
// is in.

#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "failures/failure.h"
#include "platform/file.h"

namespace tarvo {

// Resolves an op's relative path under the game folder. The launchers' history files
// ("Autopatch Tarvo.dat", "TARVO RPG.dat", byte for byte) are the only ones exempt from the
// protected-file rule.
Result<std::filesystem::path> resolve_op_target(const std::filesystem::path& game_dir, std::string_view relative);

// A file's state: its SHA-256, or nothing when it is not found. Any other failure to read its
// metadata is returned as the OS error, and so is a hashing failure.
Result<std::optional<std::string>> file_state(const std::filesystem::path& path);

// From this size on, a file's state in progress is taken on a thread of its own: below it, a file
// is hashed in less time than it takes to start a thread for it.
inline constexpr std::uint64_t kHashBesideMinimum = 8 << 20;

// A file's state taken while the caller goes on with its next step (a copy of the file, the hash
// of another one), so that a large file is read on a second core instead of after that step. The
// file is looked up and opened at once, on the caller's thread, so that a run still opens its
// files in the order of its steps; only the reading and hashing run beside, and only for a file
// large enough to be worth a thread. Destroying it waits for that thread.
class FileStateInProgress {
public:
    bool found() const { return digest_.has_value(); }
    // Waits for the hashing and closes the file: what file_state would have said when the file
    // was opened.
    Result<std::optional<std::string>> finish() &&;

private:
    friend Result<FileStateInProgress> start_file_state(const std::filesystem::path& path);

    // Declared before the hashing that reads through it, so that it is closed after the hashing
    // has ended.
    std::unique_ptr<platform::File> file_;
    // Nothing when the file was not found.
    std::optional<std::future<Result<std::string>>> digest_;
};

// Starts taking a file's state. Failures to look the file up or to open it are returned here, as
// file_state returns them; a failure of the hashing, by finish.
Result<FileStateInProgress> start_file_state(const std::filesystem::path& path);

}  // namespace tarvo
