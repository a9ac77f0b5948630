#include "patch_readback.h"

#include <map>
#include <optional>
#include <unordered_set>
#include <utility>

#include "archive_checks/archive_admission.h"
#include "archive_checks/entry_extraction.h"
#include "archive_checks/integrity_list.h"
#include "event_log/event_log.h"
#include "platform/file_system.h"
#include "scratch_client.h"
#include "transaction/plan/plan_files.h"
#include "transaction/plan/plan_grf_target.h"

namespace tarvo::staff {
namespace {

// The index a check of an unpublished patch plans it under: any but the legacy archive's.
constexpr std::uint64_t kUnpublishedIndex = 0;

Failure differs(const std::string& name) {
    return fail("o patch lido de volta difere da pasta de origem em " + name +
                " (o arquivo mudou enquanto o patch era gravado?)");
}

// Entry name -> the size it must inflate to, none for a removal.
std::map<std::string, std::optional<std::uint64_t>> expected_entries(const PatchContents& contents) {
    std::map<std::string, std::optional<std::uint64_t>> expected;
    // emplace keeps the first of two equal names, so duplicates would shrink the map; make_patch
    // has already refused them through check_patch_contents.
    for (const SourceFile& file : contents.files) expected.emplace(file.name, file.size);
    for (const std::string& removal : contents.removals) expected.emplace(removal, std::nullopt);
    return expected;
}

Status check_names(const std::filesystem::path& client_dir, const PatchArchive& patch) {
    std::unordered_set<std::string> seen;
    for (const grf::ThorEntry& entry : patch.entries) {
        if (!seen.insert(duplicate_entry_key(entry.name)).second)
            return failed(with_context(fail<FailureCode::ArchiveDuplicatePath>(), entry.name));
        // The merging flag and the allowance for legacy names come from the opened archive, not
        // from the request, so the names are judged by what was really written.
        if (auto checked =
                check_entry_name(client_dir, entry.name, patch.archive.use_grf_merging(), patch.legacy_names_allowed);
            !checked)
            return checked;
    }
    return {};
}

Status check_entries(PatchArchive& patch, const PatchContents& contents) {
    auto expected = expected_entries(contents);
    // Equal counts matter because the loop only looks up entries the archive has. As check_names
    // has found the names distinct, three entries that all match three expected ones leave none
    // missing.
    if (patch.entries.size() != expected.size()) return failed(fail("o patch lido de volta tem outras entradas"));
    ExtractionBuffers buffers;
    for (const grf::ThorEntry& entry : patch.entries) {
        const auto found = expected.find(entry.name);
        // The two flags must be opposites. An expected size with a removed entry gives true ==
        // true, and an expected removal with a stored file gives false == false; both are refused.
        if (found == expected.end() || found->second.has_value() == entry.is_removed)
            return failed(differs(entry.name));
        if (entry.is_removed) continue;
        auto content = extract_entry(patch.archive, entry, patch.entry_limit, buffers);
        if (!content) return failed(with_context(std::move(content.error()), entry.name));
        // The size can be read without a test: the entry is not a removal, so the check above has
        // shown that a size is present.
        if (content->size() != *found->second) return failed(differs(entry.name));
    }
    return {};
}

}  // namespace

Result<std::vector<std::string>> read_back_patch(const std::filesystem::path& scratch,
                                                 const std::filesystem::path& archive_path,
                                                 const PatchContents& contents) {
    const std::filesystem::path client_dir = scratch / "client";
    const std::filesystem::path work_dir = scratch / "work";
    for (const auto& made : {client_dir, work_dir})
        if (auto created = platform::create_folder(made); !created) return failed(fail_os(created.error()));
    auto notes = prepare_scratch_client(client_dir, archive_path);
    if (!notes) return failed(std::move(notes.error()));
    auto log = open_event_log(work_dir / "make-patch.jsonl", client_dir);
    if (!log) return failed(std::move(log.error()));

    auto patch = open_patch_archive(work_dir, archive_path, kUnpublishedIndex, "", *log);
    if (!patch) return failed(std::move(patch.error()));
    if (auto names = check_names(client_dir, *patch); !names) return failed(std::move(names.error()));
    // Only whether the target can be found matters here; the target itself is dropped.
    if (patch->archive.use_grf_merging())
        if (auto target = find_grf_target(client_dir, patch->archive, *log); !target)
            return failed(std::move(target.error()));
    if (auto validated = validate_patch_archive(*patch, archive_path, kUnpublishedIndex, *log); !validated)
        return failed(std::move(validated.error()));
    // This comes last because it inflates every stored file and relies on the names having been
    // found distinct.
    if (auto entries = check_entries(*patch, contents); !entries) return failed(std::move(entries.error()));
    return std::move(*notes);
}

}  // namespace tarvo::staff
