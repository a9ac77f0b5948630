#include "run_repair.h"

#include "driver/environment_report.h"
#include "driver/shut_out.h"
#include "history/history_step.h"
#include "run_folders.h"
#include "server/patch_list_stage.h"
#include "tarvo_build_settings.h"

namespace tarvo {

Status run_repair(const RunOptions& options, const std::filesystem::path& game_dir, EventLog& log) {
    auto folders = prepare_run_folders(game_dir, options.diagnose);
    if (!folders) return failed(std::move(folders.error()));

    const std::string_view mode = run_mode_name(options.diagnose, options.recover_only);
    if (Status reported = report_environment(folders->game_dir, build_settings::kPatchBaseUrl, mode, log); !reported)
        return reported;
    // Held until the run returns, so that the closing pause holds nothing but the log.
    auto shut_out = shut_out_programs(folders->game_dir);
    if (!shut_out) return failed(std::move(shut_out.error()));

    auto patch_server = fetch_official_patch_list(build_settings::kPatchBaseUrl, folders->repair_dir, log);
    if (!patch_server) return failed(std::move(patch_server.error()));

    auto history = resolve_history(folders->game_dir, patch_server->manifest, options.history,
                                   !options.yes && !options.diagnose, log);
    if (!history) return failed(std::move(history.error()));

    return {};
}

}  // namespace tarvo
