#include "driver/running_programs.h"

#include <string>
#include <string_view>

#include "file_safety/disk_space.h"
#include "platform/ascii_case.h"
#include "platform/process_list.h"
#include "product/product_names.h"

namespace tarvo {
namespace {

std::string without_trailing_slashes(std::string text) {
    while (text.ends_with('/')) text.pop_back();
    return text;
}

bool is_watched_program_name(std::string_view name) {
    for (const std::string_view watched : product::kGameExecutables)
        if (platform::ascii_iequals(name, watched)) return true;
    return false;
}

}  // namespace

Status check_programs_closed(const std::filesystem::path& game_dir) {
    const std::string folder_prefix = without_trailing_slashes(normalize_path_text(game_dir)) + "/";
    const auto processes = platform::list_processes();
    if (!processes) return failed(fail_os(processes.error()));
    for (const platform::RunningProcess& process : *processes) {
        if (!is_watched_program_name(process.name)) continue;
        // A process whose executable cannot be located might run from the game folder.
        if (process.executable &&
            !without_trailing_slashes(normalize_path_text(*process.executable)).starts_with(folder_prefix))
            continue;
        return failed(fail<FailureCode::ProcessActive>(process.name));
    }
    return {};
}

}  // namespace tarvo
