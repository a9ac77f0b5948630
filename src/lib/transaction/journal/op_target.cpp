#include "transaction/journal/op_target.h"

#include "file_safety/entry_presence.h"
#include "history/history_files.h"

namespace tarvo {

Result<std::filesystem::path> resolve_op_target(const std::filesystem::path& game_dir, std::string_view relative) {
    // The launchers' history files are protected from patches but are the transaction's own ops:
    // exactly the rule by which history files are found.
    return resolve_history_path(game_dir, relative);
}

Result<std::optional<std::string>> file_state(const std::filesystem::path& path) {
    auto state = start_file_state(path);
    if (!state) return failed(state.error());
    return std::move(*state).finish();
}

Result<FileStateInProgress> start_file_state(const std::filesystem::path& path) {
    FileStateInProgress state;
    const auto exists = entry_exists(path);
    if (!exists) return failed(exists.error());
    if (!*exists) return state;
    auto digest = start_sha256_file(path);
    if (!digest) return failed(digest.error());
    state.digest_ = std::move(*digest);
    return state;
}

Result<std::optional<std::string>> FileStateInProgress::finish() && {
    if (!digest_) return std::nullopt;
    auto digest = std::move(*digest_).finish();
    if (!digest) return failed(digest.error());
    return std::optional<std::string>(std::move(*digest));
}

}  // namespace tarvo
