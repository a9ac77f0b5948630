/*
 * Holds the contents of a patch to the archive's rules before anything is written. The count and
 * the merging target are settled first, then the changed files by name and size, then the removals
 * by name; the first breach ends the check. One name checker serves both lists, so a removal that
 * lands on the same file as a changed file is refused as a duplicate.
 */
#include "patch_contents.h"

#include <unordered_set>
#include <utility>

#include "archive_checks/archive_admission.h"
#include "archive_checks/grf_failure.h"
#include "grf/builder/thor_writer.h"
#include "transaction/plan/plan_files.h"
#include "transaction/plan/plan_grf_target.h"

namespace tarvo::staff {
namespace {

class NameChecks {
public:
    NameChecks(const std::filesystem::path& client_dir, bool grf_merging)
        : client_dir_(client_dir), grf_merging_(grf_merging) {}

    Status check(const std::string& name) {
        if (auto stored = grf::thor_entry_name_bytes(name); !stored)
            return failed(with_context(grf_failure(stored.error()), name + ": nome que um patch nao guarda"));
        if (auto checked = check_entry_name(client_dir_, name, grf_merging_, false); !checked) {
            // Path failures name the entry already; the encoding rule's text does not.
            if (outer_code(checked.error()) == FailureCode::ArchiveDestination) return checked;
            return failed(with_context(std::move(checked.error()), name));
        }
        // The key decides, not the spelling: two different names with the same key count as one
        // file, and the second is refused.
        if (!seen_.insert(duplicate_entry_key(name)).second)
            return failed(with_context(fail<FailureCode::ArchiveDuplicatePath>(), name));
        return {};
    }

private:
    // Held by reference, so the path must outlive the checker.
    const std::filesystem::path& client_dir_;
    bool grf_merging_;
    std::unordered_set<std::string> seen_;
};

}  // namespace

Status check_patch_contents(const std::filesystem::path& client_dir, const PatchContents& contents) {
    // The integrity list is one more entry of the archive.
    if (contents.files.size() + contents.removals.size() + 1 > kArchiveCountLimit)
        return failed(fail<FailureCode::ArchiveCountLimit>());
    if (contents.target_grf)
        if (auto target = resolve_grf_target(client_dir, *contents.target_grf); !target)
            return failed(with_context(std::move(target.error()), "--into " + *contents.target_grf));

    NameChecks names(client_dir, contents.target_grf.has_value());
    std::uint64_t expanded = 0;
    for (const SourceFile& file : contents.files) {
        if (auto checked = names.check(file.name); !checked) return checked;
        if (file.size > kEntryLimit) return failed(fail<FailureCode::ArchiveEntryLimit>(file.name));
        // The entry limit was tested just before, so each step adds at most kEntryLimit to a sum
        // still within kExpandedLimit. Removals add nothing.
        expanded += file.size;
        if (expanded > kExpandedLimit) return failed(fail<FailureCode::ArchiveExpandedLimit>());
    }
    for (const std::string& removal : contents.removals)
        if (auto checked = names.check(removal); !checked) return checked;
    return {};
}

}  // namespace tarvo::staff
