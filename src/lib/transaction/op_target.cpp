#include "transaction/op_target.h"

#include "file_safety/entry_presence.h"
#include "file_safety/file_hash.h"
#include "history/history_files.h"

namespace tarvo {

Result<std::filesystem::path> resolve_op_target(const std::filesystem::path& game_dir, std::string_view relative) {
    // The launchers' history files are protected from patches but are the transaction's own ops:
    // exactly the rule by which history files are found.
    return resolve_history_path(game_dir, relative);
}

Result<std::optional<std::string>> file_state(const std::filesystem::path& path) {
    const auto exists = entry_exists(path);
    if (!exists) return failed(exists.error());
    if (!*exists) return std::nullopt;
    auto digest = sha256_file(path);
    if (!digest) return failed(digest.error());
    return std::optional<std::string>(std::move(*digest));
}

Result<FileStateInProgress> start_file_state(const std::filesystem::path& path) {
    FileStateInProgress state;
    const auto exists = entry_exists(path);
    if (!exists) return failed(exists.error());
    if (!*exists) return state;
    auto file = open_for_hashing(path);
    if (!file) return failed(file.error());
    state.file_ = std::make_unique<platform::File>(std::move(*file));
    const auto size = state.file_->size();
    // Where no thread can be started, the hashing is left to finish.
    const auto policy = size && *size >= kHashBesideMinimum ? std::launch::async | std::launch::deferred
                                                             : std::launch::deferred;
    state.digest_ = std::async(policy, [file = state.file_.get()] { return sha256_open_file(*file); });
    return state;
}

Result<std::optional<std::string>> FileStateInProgress::finish() && {
    if (!digest_) return std::nullopt;
    auto digest = digest_->get();
    // The caller's next steps may replace the file, which an open handle could stand in the way of.
    file_.reset();
    if (!digest) return failed(digest.error());
    return std::optional<std::string>(std::move(*digest));
}

}  // namespace tarvo
