/*
 * Turns the entries of a patch into a plan of file names, staged payloads and their SHA-256
 * values. Disk space is checked and the working folders are created before the entries are walked
 * in order. A repeated path ends the walk, a protected DATA.INI is only compared with the game's
 * copy, and each remaining entry is checked by name and, unless it is a removal, extracted into
 * the payload folder. The first failure ends planning, and payloads already written are not
 * removed here.
 */
#include "transaction/plan/plan_files.h"

#include <string_view>
#include <unordered_set>
#include <utility>

#include "archive_checks/entry_extraction.h"
#include "file_safety/atomic_write.h"
#include "file_safety/disk_space.h"
#include "platform/ascii_case.h"
#include "platform/file_system.h"
#include "transaction/plan/data_ini.h"
#include "transaction/transaction_dir.h"

namespace tarvo {
namespace {

// A loose-files patch may carry DATA.INI only with exactly the content the game already has.
Status check_data_ini_unchanged(const std::filesystem::path& game_dir, PatchArchive& patch, const grf::ThorEntry& entry,
                                std::uint64_t index, EventLog& log) {
    // Removing the list counts as changing it, and this is settled before anything is extracted.
    if (entry.is_removed) return failed(fail<FailureCode::DataIniChangeBlocked>());
    auto content = extract_entry(patch.archive, entry, patch.entry_limit);
    if (!content) return failed(std::move(content.error()));
    auto current = read_data_ini(game_dir);
    if (!current) return failed(std::move(current.error()));
    const std::string_view delivered(reinterpret_cast<const char*>(content->data()), content->size());
    // The comparison is byte for byte, so even a different line ending blocks the patch.
    if (delivered != *current) return failed(fail<FailureCode::DataIniChangeBlocked>());
    return log_event(log, "protected_ini_unchanged", {{"index", index}});
}

// Checks one entry and stages its content. planned_count is the entry's position in the plan and
// also numbers its payload. If the second of three planned entries is a removal, payloads 0 and 2
// are written and number 1 stays unused.
Result<PlannedFile> plan_entry(const std::filesystem::path& game_dir, const std::filesystem::path& transaction_dir,
                               std::size_t planned_count, PatchArchive& patch, const grf::ThorEntry& entry,
                               ExtractionBuffers& buffers) {
    // The name is checked before the removal test, so deletions obey the same path rules as new
    // content.
    if (auto checked =
            check_entry_name(game_dir, entry.name, patch.archive.use_grf_merging(), patch.legacy_names_allowed);
        !checked)
        return failed(std::move(checked.error()));
    // A planned file with neither payload nor hash stands for a deletion.
    if (entry.is_removed) return PlannedFile{entry.name, std::nullopt, std::nullopt};

    const std::filesystem::path payload = numbered_file(transaction_dir, kPayloadFolder, planned_count);
    auto content = extract_entry(patch.archive, entry, patch.entry_limit, buffers);
    if (!content) return failed(std::move(content.error()));
    const std::string_view bytes(reinterpret_cast<const char*>(content->data()), content->size());
    // The hash kept in the plan is the one this write returns, so the payload is not read again.
    auto sha256 = write_file_atomic(payload, bytes);
    if (!sha256) return failed(std::move(sha256.error()));
    return PlannedFile{entry.name, payload, std::move(*sha256)};
}

}  // namespace

// Only patches that do not merge into a GRF are affected. The full name must match apart from
// ASCII case, so "DATA.INI" is protected but "sub/data.ini" is not.
bool is_protected_data_ini_entry(const grf::ThorArchive& archive, const grf::ThorEntry& entry) {
    return !archive.use_grf_merging() && platform::ascii_iequals(entry.name, "data.ini");
}

Result<PatchPlan> plan_patch_files(const std::filesystem::path& game_dir, const std::filesystem::path& transaction_dir,
                                   PatchArchive& patch, std::uint64_t index, EventLog& log) {
    // An expanded size of 100 MiB asks for 300 MiB plus the reserve. Saturating arithmetic keeps a
    // huge size from wrapping round to a small requirement.
    const std::uint64_t required = saturating_add(saturating_mul(patch.expanded_bytes, 3), kDiskReserve);
    if (auto space = ensure_disk_space(game_dir, required); !space) return failed(std::move(space.error()));
    if (auto created = create_working_folders(transaction_dir); !created) return failed(std::move(created.error()));

    PatchPlan plan;
    std::unordered_set<std::string> seen;
    ExtractionBuffers buffers;
    for (const grf::ThorEntry& entry : patch.entries) {
        // The insertion reports false when the key is already present. This runs before the
        // DATA.INI branch, so a second DATA.INI entry is refused as well.
        if (!seen.insert(duplicate_entry_key(entry.name)).second)
            return failed(fail<FailureCode::ArchiveDuplicatePath>());
        if (is_protected_data_ini_entry(patch.archive, entry)) {
            if (auto unchanged = check_data_ini_unchanged(game_dir, patch, entry, index, log); !unchanged)
                return failed(std::move(unchanged.error()));
            // The unchanged list gets no place in the plan and uses up no payload number.
            continue;
        }
        // The current plan size is passed as the number, so the result must be appended before the
        // next entry is planned.
        auto planned = plan_entry(game_dir, transaction_dir, plan.files.size(), patch, entry, buffers);
        if (!planned) return failed(std::move(planned.error()));
        plan.files.push_back(std::move(*planned));
    }
    return plan;
}

}  // namespace tarvo
