#include "recovery_check.h"

#include <nlohmann/json.hpp>

#include "transaction/journal_file.h"

namespace tarvo {

Status refuse_pending_recovery(const std::filesystem::path& repair_dir) {
    const auto content = read_active_journal(repair_dir);
    if (!content) return failed(content.error());
    if (!*content) return {};

    nlohmann::json value;
    try {
        value = nlohmann::json::parse(**content);
    } catch (const nlohmann::json::exception& error) {
        return failed(fail(error.what()));
    }
    const auto status = value.is_object() ? value.find("status") : value.end();
    if (value.is_object() && status != value.end() && *status == "applying")
        return failed(fail<FailureCode::RecoveryRequired>());
    return {};
}

}  // namespace tarvo
