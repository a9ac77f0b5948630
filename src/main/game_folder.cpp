#include "game_folder.h"

#include "file_safety/link_check.h"
#include "platform/file_system.h"
#include "platform/program.h"
#include "product/product_names.h"

namespace tarvo {
namespace {

using product::kArchiveList;
using product::kClientExecutable;

bool is_unlinked_regular_file(const std::filesystem::path& path) {
    const auto metadata = platform::entry_metadata(path);
    return metadata && metadata->kind == platform::EntryKind::regular_file;
}

}  // namespace

std::filesystem::path default_game_folder() {
    const std::optional<std::filesystem::path> executable = platform::own_executable_path();
    if (!executable) return ".";
    std::optional<std::filesystem::path> folder = platform::parent_folder(*executable);
    if (!folder || folder->empty()) return ".";
    return *std::move(folder);
}

bool holds_regular_file(const std::filesystem::path& folder, std::string_view name) {
    return is_unlinked_regular_file(folder / name);
}

bool holds_client_files(const std::filesystem::path& folder) {
    return holds_regular_file(folder, kClientExecutable) && holds_regular_file(folder, kArchiveList);
}

Result<std::filesystem::path> validate_game_folder(const std::filesystem::path& game_dir, bool diagnose) {
    if (auto checked = ensure_no_links(game_dir); !checked) return failed(std::move(checked.error()));

    if (!holds_regular_file(game_dir, kArchiveList)) return failed(fail<FailureCode::GameFolder>());
    if (!holds_regular_file(game_dir, kClientExecutable)) {
        const bool unfinished_transaction =
            is_unlinked_regular_file(game_dir / product::kRepairFolder / product::kActiveJournal);
        if (diagnose || !unfinished_transaction) return failed(fail<FailureCode::GameFolder>());
    }

    for (std::string_view name : {kClientExecutable, kArchiveList}) {
        if (auto checked = ensure_no_links(game_dir / name); !checked) return failed(std::move(checked.error()));
    }

    auto canonical = platform::canonical_path(game_dir);
    if (!canonical) return failed(with_context<FailureCode::GameCanonicalize>(canonical.error()));
    return *std::move(canonical);
}

}  // namespace tarvo
