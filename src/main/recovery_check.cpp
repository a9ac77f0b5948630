#include "recovery_check.h"

#include <nlohmann/json.hpp>

#include "platform/file.h"
#include "platform/file_system.h"

namespace tarvo {

Status refuse_pending_recovery(const std::filesystem::path& repair_dir) {
    const std::filesystem::path journal = repair_dir / "active.json";
    if (!platform::entry_metadata(journal)) return {};

    auto content = platform::read_whole_file(journal);
    if (!content) return failed(fail_os(content.error()));

    nlohmann::json value;
    try {
        value = nlohmann::json::parse(*content);
    } catch (const nlohmann::json::exception& error) {
        return failed(fail(error.what()));
    }
    const auto status = value.is_object() ? value.find("status") : value.end();
    if (value.is_object() && status != value.end() && *status == "applying")
        return failed(fail("RECOVERY_REQUIRED: execute novamente sem --diagnose para recuperar antes de atualizar"));
    return {};
}

}  // namespace tarvo
