/*
 * Chains the planning steps of one patch and hands their results over together as a PlannedPatch.
 * The opened archive feeds the extraction, then the validation, then the search for the target
 * GRF, and the first failure ends the run.
 */
#include "transaction/plan/plan_patch.h"

#include <utility>

#include "archive_checks/archive_admission.h"

namespace tarvo {

Result<PlannedPatch> plan_patch(const GameFolder& game, const WorkingFolder& working,
                                const std::filesystem::path& archive_path, std::uint64_t index,
                                const std::string& legacy_1135_sha256, EventLog& log) {
    auto archive = open_patch_archive(working.path(), archive_path, index, legacy_1135_sha256, log);
    if (!archive) return failed(std::move(archive.error()));
    // Created only after the archive was admitted, so a refused archive gets no folder. From here
    // on, an early return drops `transaction` and its folder with it.
    auto transaction = create_transaction_dir(working.path(), index);
    if (!transaction) return failed(std::move(transaction.error()));
    auto plan = plan_patch_files(game.path(), transaction->dir.path(), *archive, index, log);
    if (!plan) return failed(std::move(plan.error()));
    if (auto validated = validate_patch_archive(*archive, archive_path, index, log); !validated)
        return failed(std::move(validated.error()));
    // Stays empty for a loose-files patch, which is how later code can tell the two kinds apart.
    std::optional<GrfTarget> grf_target;
    if (archive->archive.use_grf_merging()) {
        auto target = find_grf_target(game.path(), archive->archive, log);
        if (!target) return failed(std::move(target.error()));
        grf_target = std::move(*target);
    }
    return PlannedPatch{std::move(*archive), std::move(*transaction), std::move(*plan), std::move(grf_target)};
}

}  // namespace tarvo
