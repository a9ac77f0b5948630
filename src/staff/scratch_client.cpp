#include "scratch_client.h"

#include <string_view>
#include <utility>

#include "archive_checks/archive_admission.h"
#include "archive_checks/entry_extraction.h"
#include "file_safety/atomic_write.h"
#include "file_safety/path_rules.h"
#include "platform/file_system.h"
#include "transaction/plan/plan_files.h"
#include "transaction/plan/plan_grf_target.h"

namespace tarvo::staff {
namespace {

// A loose-files patch may carry DATA.INI only unchanged: the stand-in holds exactly that content.
Result<std::vector<std::string>> hold_delivered_data_ini(const std::filesystem::path& client_dir,
                                                         grf::ThorArchive& archive) {
    for (const auto& [name, entry] : archive.entries()) {
        if (!is_protected_data_ini_entry(archive, entry) || entry.is_removed) continue;
        // The largest limit any archive gets: planning applies this archive's own limit.
        auto content = extract_entry(archive, entry, kLegacyEntryLimit);
        if (!content) return std::vector<std::string>{};
        const std::string_view bytes(reinterpret_cast<const char*>(content->data()), content->size());
        if (auto written = write_file_atomic(client_dir / "DATA.INI", bytes); !written)
            return failed(std::move(written.error()));
        return std::vector<std::string>{"o patch traz " + name +
                                        ": so passa em clientes cujo DATA.INI seja identico a ele, byte a byte"};
    }
    return std::vector<std::string>{};
}

// A merging patch needs its target archive in the client and named once in "[data]".
Result<std::vector<std::string>> hold_grf_target(const std::filesystem::path& client_dir,
                                                 const grf::ThorArchive& archive) {
    const std::string target = grf_target_name(archive);
    if (auto written = write_file_atomic(client_dir / "DATA.INI", "[data]\r\n0=" + target + "\r\n"); !written)
        return failed(std::move(written.error()));
    // A target the path rules refuse is left out: planning reports it.
    if (auto path = resolve_patch_path(client_dir, target, true); path) {
        if (auto parent = platform::parent_folder(*path); parent)
            if (auto created = platform::create_folders(*parent); !created) return failed(fail_os(created.error()));
        if (auto written = write_file_atomic(*path, std::string_view{}); !written)
            return failed(std::move(written.error()));
    }
    return std::vector<std::string>{"o patch mescla em " + target + ": todo cliente precisa ter " + target +
                                    " e exatamente uma linha de [data] no DATA.INI que o nomeie"};
}

}  // namespace

Result<std::vector<std::string>> prepare_scratch_client(const std::filesystem::path& client_dir,
                                                        const std::filesystem::path& archive_path) {
    auto archive = grf::ThorArchive::open(archive_path);
    if (!archive) return std::vector<std::string>{};
    if (archive->use_grf_merging()) return hold_grf_target(client_dir, *archive);
    return hold_delivered_data_ini(client_dir, *archive);
}

}  // namespace tarvo::staff
