#include "run_repair.h"

#include "run_folders.h"

namespace tarvo {

Status run_repair(const RunOptions& options, const std::filesystem::path& game_dir, [[maybe_unused]] EventLog& log) {
    auto folders = prepare_run_folders(game_dir, options.diagnose);
    if (!folders) return failed(std::move(folders.error()));

    return {};
}

}  // namespace tarvo
