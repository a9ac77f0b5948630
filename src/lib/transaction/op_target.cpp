#include "transaction/op_target.h"

#include "file_safety/entry_presence.h"
#include "file_safety/file_hash.h"
#include "file_safety/path_rules.h"
#include "product/product_names.h"

namespace tarvo {

Result<std::filesystem::path> resolve_op_target(const std::filesystem::path& game_dir, std::string_view relative) {
    // The launchers' history files are protected from patches but are the transaction's own ops.
    const bool check_protected = relative != product::kAutopatchHistory && relative != product::kRpgLauncherHistory;
    return resolve_patch_path(game_dir, relative, check_protected);
}

Result<std::optional<std::string>> file_state(const std::filesystem::path& path) {
    const auto exists = entry_exists(path);
    if (!exists) return failed(exists.error());
    if (!*exists) return std::nullopt;
    auto digest = sha256_file(path);
    if (!digest) return failed(digest.error());
    return std::optional<std::string>(std::move(*digest));
}

}  // namespace tarvo
