#include "driver/environment_report.h"

#include <nlohmann/json.hpp>

#include <array>
#include <optional>
#include <string>

#include "file_safety/disk_space.h"
#include "file_safety/file_hash.h"
#include "file_safety/link_check.h"
#include "platform/file_system.h"
#include "platform/system_info.h"
#include "platform/text.h"
#include "product/product_names.h"

namespace tarvo {
namespace {

constexpr std::array<std::string_view, 4> kClientFiles = {product::kClientExecutable, product::kAutopatchExecutable,
                                                          product::kRpgLauncherExecutable, product::kArchiveList};

nlohmann::json text_or_null(const std::optional<std::string>& text) {
    return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

Result<EventDetails> environment_details(const std::filesystem::path& game_dir, std::string_view patch_base_url,
                                         std::string_view mode) {
    EventDetails details;
    details["os"] = text_or_null(platform::system_name());
    details["kernel"] = text_or_null(platform::kernel_version());
    details["architecture"] = "x86_64";
    const auto memory = platform::total_memory();
    if (!memory) return failed(fail_os(memory.error()));
    details["memory_total"] = *memory;
    // Free space is only informative here: an unknown figure is recorded as such.
    const Result<std::uint64_t> available = available_space(game_dir);
    details["disk_available"] = available ? nlohmann::json(*available) : nlohmann::json(nullptr);
    details["https_host"] = std::string(patch_base_url);
    details["proxy"] = "direct";
    details["mode"] = std::string(mode);
    return details;
}

// The identity of one client file, or nothing when it is not there as a regular file.
Result<std::optional<EventDetails>> file_identity(const std::filesystem::path& game_dir, std::string_view name) {
    const std::filesystem::path path = game_dir / platform::path_from_text(name);
    const auto seen = platform::entry_metadata(path);
    if (!seen || seen->kind != platform::EntryKind::regular_file) return std::optional<EventDetails>();
    if (Status no_links = ensure_no_links(path); !no_links) return failed(std::move(no_links.error()));
    const auto metadata = platform::entry_metadata(path);
    if (!metadata) return failed(fail_os(metadata.error()));
    Result<std::string> digest = sha256_file(path);
    if (!digest) return failed(std::move(digest.error()));

    EventDetails details;
    details["file"] = std::string(name);
    details["readonly"] = metadata->read_only;
    details["sha256"] = std::move(*digest);
    details["size"] = metadata->size;
    return std::optional<EventDetails>(std::move(details));
}

}  // namespace

std::string_view run_mode_name(bool diagnose, bool recover_only) {
    if (diagnose) return "diagnose";
    if (recover_only) return "recover";
    return "repair";
}

Status report_environment(const std::filesystem::path& game_dir, std::string_view patch_base_url, std::string_view mode,
                          EventLog& log) {
    Result<EventDetails> environment = environment_details(game_dir, patch_base_url, mode);
    if (!environment) return failed(std::move(environment.error()));
    if (Status logged = log_event(log, "environment", std::move(*environment)); !logged) return logged;

    for (const std::string_view name : kClientFiles) {
        Result<std::optional<EventDetails>> identity = file_identity(game_dir, name);
        if (!identity) return failed(std::move(identity.error()));
        if (!*identity) continue;
        if (Status logged = log_event(log, "file_identity", std::move(**identity)); !logged) return logged;
    }
    return {};
}

}  // namespace tarvo
