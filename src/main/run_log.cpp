#include "run_log.h"

#include <string>

#include "game_folder.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/program.h"
#include "product/product_names.h"

namespace tarvo {

Result<EventLog> open_run_log(const std::filesystem::path& game_dir) {
    const std::string file_name = "repair-" + std::to_string(platform::system_time_ms()) + "-" +
                                  std::to_string(platform::current_process_id()) + ".jsonl";

    if (holds_client_files(game_dir)) {
        // A failure here is dropped: the temporary folder is the fallback.
        if (auto log = open_event_log(game_dir / product::kRepairFolder / product::kLogsFolder / file_name, game_dir))
            return log;
    }
    auto temporary = platform::temporary_folder();
    if (!temporary) return failed(fail_os(temporary.error()));
    return open_event_log(*temporary / product::kTemporaryRepairFolder / product::kLogsFolder / file_name, game_dir);
}

}  // namespace tarvo
