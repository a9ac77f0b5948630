#pragma once
// The floor of a loose-files patch: for each file, exactly the writes, flushes, renames and
// SHA-256 passes that the transaction protocol cannot do without, done with plain system calls
// and nothing else. Per file: the extracted content written to a payload file, copied to a staged
// file and published over the game's file, each through a temporary file that is flushed and
// renamed, with the folder flushed after the rename; the game's file copied to a backup and
// flushed; two log records appended and flushed; and six SHA-256 passes (the file before, its
// backup and the staged file when backing up; the file before, the staged and the published file
// at commit).

#include <filesystem>

namespace bench {

// Applies the files of `new_files` over the same names in `game_files`, working in `work` (which
// must exist and be empty); false when a system call failed (it says which on standard error).
bool run_loose_files_floor(const std::filesystem::path& game_files, const std::filesystem::path& new_files,
                           const std::filesystem::path& work);

}  // namespace bench
