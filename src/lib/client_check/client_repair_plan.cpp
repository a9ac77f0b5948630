/*
 * Turns the problems of a check into the work of a repair. The problems are first gathered by path
 * into sets, which drops duplicates; the manifest is then walked and whatever is marked as damaged
 * is copied into the plan. Sizes and digests thus come from the manifest, never from the report.
 */
#include "client_check/client_repair_plan.h"

#include <algorithm>
#include <map>
#include <set>

namespace tarvo {
namespace {

// For each archive with problems: whether it is lost whole, and the names of its entries to put back.
struct ArchiveDamage {
    // Outweighs `entries`: once set, the names gathered there no longer matter.
    bool lost = false;
    std::set<std::string> entries;
};

}  // namespace

std::uint64_t ClientRepairPlan::entry_count() const {
    std::uint64_t count = 0;
    for (const ArchiveRepair& archive : archives) count += archive.entries.size();
    return count;
}

std::uint64_t ClientRepairPlan::content_bytes() const {
    // Starts from the rebuilt archives, which the loop below then skips so they are not counted
    // twice. A 10-byte file, 20 bytes to merge and 30 to rebuild give 30 + 10 + 20 = 60. A content
    // listed twice counts twice.
    std::uint64_t bytes = rebuild_bytes();
    for (const ClientFile& file : files) bytes += file.size;
    for (const ArchiveRepair& archive : archives)
        if (!archive.rebuild)
            for (const ClientEntry& entry : archive.entries) bytes += entry.size;
    return bytes;
}

std::uint64_t ClientRepairPlan::rebuild_bytes() const {
    std::uint64_t bytes = 0;
    for (const ArchiveRepair& archive : archives)
        if (archive.rebuild)
            for (const ClientEntry& entry : archive.entries) bytes += entry.size;
    return bytes;
}

ClientRepairPlan plan_client_repair(const ClientManifest& manifest, const ClientCheckReport& report) {
    std::set<std::string> damaged_files;
    std::map<std::string, ArchiveDamage> damaged_archives;
    for (const ClientProblem& problem : report.problems) {
        // Only the manifest tells an archive from a loose file; the problem itself carries just a
        // path.
        const bool is_archive = std::ranges::any_of(
            manifest.archives, [&](const ClientArchive& archive) { return archive.path == problem.path; });
        if (!is_archive) {
            damaged_files.insert(problem.path);
        } else if (problem.entry) {
            damaged_archives[problem.path].entries.insert(*problem.entry);
        } else {
            // A problem without an entry concerns the archive as a whole. It may come before or
            // after problems of single entries, with the same result.
            damaged_archives[problem.path].lost = true;
        }
    }

    ClientRepairPlan plan;
    for (const ClientFile& file : manifest.files)
        if (damaged_files.contains(file.path)) plan.files.push_back(file);
    for (const ClientArchive& archive : manifest.archives) {
        const auto damage = damaged_archives.find(archive.path);
        if (damage == damaged_archives.end()) continue;
        ArchiveRepair repair{archive.path, damage->second.lost, {}};
        // If 2 of 50 entries are damaged, 2 are taken; if the archive is lost, all 50.
        for (const ClientEntry& entry : archive.entries)
            if (repair.rebuild || damage->second.entries.contains(entry.name)) repair.entries.push_back(entry);
        plan.archives.push_back(std::move(repair));
    }
    return plan;
}

}  // namespace tarvo
