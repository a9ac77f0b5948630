/*
 * Stages a plan of loose files after proving there is room for them. A first pass over the plan
 * adds up the files that exist now, and the total feeds the free space check. A second pass copies
 * each payload to a stage file, checks its digest and hands the file to record_op. Both steps are
 * tied together by journal.ops.size(): it numbers the stage file, and record_op then appends the
 * op of that number, so staging must come before recording.
 */
#include "transaction/stage/staging_loose.h"

#include <optional>
#include <string>
#include <utility>

#include "file_safety/disk_space.h"
#include "file_safety/file_hash.h"
#include "file_safety/path_rules.h"
#include "platform/file_errors.h"
#include "platform/file_system.h"
#include "transaction/commit/copy_replace.h"
#include "transaction/stage/record_op.h"
#include "transaction/transaction_dir.h"

namespace tarvo {
namespace {

// The total size of the planned files that exist now; all of them are backed up.
Result<std::uint64_t> existing_bytes(const std::filesystem::path& game_dir, const PatchPlan& plan) {
    std::uint64_t total = 0;
    for (const PlannedFile& file : plan.files) {
        auto target = resolve_patch_path(game_dir, file.relative, true);
        if (!target) return failed(std::move(target.error()));
        const auto metadata = platform::followed_metadata(*target);
        if (!metadata) {
            // A file the patch adds is not there yet and needs no backup, so it counts as zero
            // bytes; other errors end the sum, since the total would be too low.
            if (platform::is_not_found(metadata.error())) continue;
            return failed(fail_os(metadata.error()));
        }
        total += metadata->size;
    }
    return total;
}

// Copies the payload to the stage file and proves the copy against the entry's digest, which
// proves the payload it was copied from as well.
Status stage_copy(const std::filesystem::path& payload, const std::filesystem::path& stage, const std::string& sha256) {
    auto copied = copy_file_replace(payload, stage, std::nullopt);
    if (!copied) return failed(std::move(copied.error()));
    // The digest comes from what the copy returned, not from opening the stage path a second time.
    const auto staged = sha256_open_file(*copied);
    if (!staged) return failed(staged.error());
    if (*staged != sha256) return failed(fail<FailureCode::StageHashMismatch>());
    return {};
}

}  // namespace

Status stage_loose_files(const TransactionContext& context, const std::filesystem::path& transaction_dir,
                         const PatchPlan& plan, std::uint64_t expanded_bytes, Journal& journal) {
    const auto existing = existing_bytes(context.game.path(), plan);
    if (!existing) return failed(existing.error());
    // With 100 expanded bytes and 40 existing ones, 340 bytes plus kDiskReserve must be free.
    // Saturating arithmetic keeps huge sizes from wrapping round to a small requirement.
    const std::uint64_t required =
        saturating_add(saturating_add(saturating_mul(expanded_bytes, 3), *existing), kDiskReserve);
    if (auto space = ensure_disk_space(context.game.path(), required); !space) return failed(std::move(space.error()));

    for (const PlannedFile& file : plan.files) {
        // A deletion has no payload: it writes no stage file, yet still takes an op number, so the
        // numbers in "stage" can have gaps.
        if (file.payload) {
            if (auto staged = stage_copy(
                    *file.payload, numbered_file(transaction_dir, kStageFolder, journal.ops.size()), *file.sha256);
                !staged)
                return staged;
        }
        if (auto recorded = record_op(context, transaction_dir, file.relative, journal, file.sha256); !recorded)
            return failed(std::move(recorded.error()));
    }
    return {};
}

}  // namespace tarvo
