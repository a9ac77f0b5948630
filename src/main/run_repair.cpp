#include "run_repair.h"

#include "run_folders.h"
#include "server/patch_list_stage.h"
#include "tarvo_build_settings.h"

namespace tarvo {

Status run_repair(const RunOptions& options, const std::filesystem::path& game_dir, EventLog& log) {
    auto folders = prepare_run_folders(game_dir, options.diagnose);
    if (!folders) return failed(std::move(folders.error()));

    auto patch_server = fetch_official_patch_list(build_settings::kPatchBaseUrl, folders->repair_dir, log);
    if (!patch_server) return failed(std::move(patch_server.error()));

    return {};
}

}  // namespace tarvo
