#include "event_log/event_log.h"

#include "file_safety/link_check.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/file_system.h"
#include "platform/text.h"

namespace tarvo {
namespace {

// {"operation": ..., "path": ...} for each OS error of the chain; an unknown call or a call without
// a path is null. The path is masked with every other string of the record.
nlohmann::json os_sites_json(const Failure& failure) {
    nlohmann::json sites = nlohmann::json::array();
    for (const OsSite& site : os_sites(failure)) {
        nlohmann::json operation = site.operation.empty() ? nlohmann::json() : nlohmann::json(site.operation);
        nlohmann::json path = site.path.empty() ? nlohmann::json() : nlohmann::json(platform::path_to_text(site.path));
        sites.push_back(nlohmann::json::object({{"operation", std::move(operation)}, {"path", std::move(path)}}));
    }
    return sites;
}

}  // namespace

Result<EventLog> open_event_log(const std::filesystem::path& path, const std::filesystem::path& game_dir) {
    if (auto checked = ensure_no_links(path); !checked) return failed(std::move(checked.error()));

    const std::optional<std::filesystem::path> parent = platform::parent_folder(path);
    if (!parent || parent->empty()) return failed(fail<FailureCode::LogParent>());
    if (auto created = platform::create_folders(*parent); !created) return failed(fail_os(created.error()));

    auto file = platform::File::create_new(path, false);
    if (!file) return failed(with_context<FailureCode::LogOpen>(file.error()));

    std::optional<std::filesystem::path> canonical_game_dir;
    if (auto canonical = platform::canonical_path(game_dir)) canonical_game_dir = std::move(*canonical);
    std::vector<Redaction> redactions = build_redactions(canonical_game_dir, game_dir, platform::profile_folder());

    return EventLog(path, std::move(*file), std::move(redactions), platform::monotonic_ms());
}

Status log_event(EventLog& log, std::string_view name, EventDetails details) {
    nlohmann::json masked(std::move(details));
    redact_json(masked, log.redactions_);

    const std::int64_t elapsed = platform::monotonic_ms() - log.start_ms_;
    const std::string record =
        format_event_record(name, masked.get<EventDetails>(), elapsed < 0 ? 0 : elapsed, platform::system_time_ms());
    if (auto written = log.file_.write_all(record); !written) return failed(fail_os(written.error()));
    if (auto flushed = log.file_.flush(); !flushed) return failed(fail_os(flushed.error()));
    return {};
}

Status log_failure(EventLog& log, std::string_view name, const Failure& failure) {
    return log_event(log, name,
                     {{"display", full_text(failure)},
                      {"error_chain", error_chain(failure)},
                      {"os_codes", os_codes(failure)},
                      {"os_sites", os_sites_json(failure)}});
}

}  // namespace tarvo
