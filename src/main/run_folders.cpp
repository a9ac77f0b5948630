#include "run_folders.h"

#include "file_safety/link_check.h"
#include "game_folder.h"
#include "platform/file_system.h"
#include "product/product_names.h"

namespace tarvo {

Result<RunFolders> prepare_run_folders(const std::filesystem::path& game_dir, bool diagnose) {
    auto canonical = validate_game_folder(game_dir, diagnose);
    if (!canonical) return failed(std::move(canonical.error()));

    RunFolders folders;
    folders.game_dir = *std::move(canonical);
    folders.repair_dir = folders.game_dir / product::kRepairFolder;
    folders.downloads_dir = folders.repair_dir / product::kDownloadsFolder;

    if (auto checked = ensure_no_links(folders.repair_dir); !checked) return failed(std::move(checked.error()));
    if (auto created = platform::create_folders(folders.downloads_dir); !created)
        return failed(fail_os(created.error()));
    return folders;
}

}  // namespace tarvo
