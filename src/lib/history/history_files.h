#pragma once
// The two launchers' history files in the game folder and how one of them is read.

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "failures/failure.h"
#include "history/cache.h"
#include "product/product_names.h"

namespace tarvo {

using product::kHistoryFileNames;

// Exactly one of the two names, byte for byte.
bool is_history_file_name(std::string_view name);

// The full path of `name` under the game folder, by the patch path rules. Only the two history
// names are exempt from the protected-name tests.
Result<std::filesystem::path> resolve_history_path(const std::filesystem::path& game_dir, std::string_view name);

// Why a history file could not be read. Each caller reports these in its own terms.
enum class HistoryReadProblem {
    path,       // the path rules refused it; `cause` is their failure
    metadata,   // its metadata could not be read (a missing file too); `cause` is the OS error
    too_large,  // above the 4096-byte limit
    read,       // reading failed; `cause` is the OS error
    content,    // not a valid history value; `cause` is the reader's message
};

struct HistoryReadError {
    HistoryReadProblem problem;
    std::optional<Failure> cause;  // absent for too_large
};

// Reads the history file at a path the patch path rules have accepted: its metadata, the size
// limit, the whole content, the value. A file whose folder stores its name in other letter case
// is missing (metadata).
std::expected<Cache, HistoryReadError> read_history_at(const std::filesystem::path& path);

// Resolves `name` under the game folder and reads it.
std::expected<Cache, HistoryReadError> read_history_file(const std::filesystem::path& game_dir, std::string_view name);

}  // namespace tarvo
