#include "transaction/stage/stage_grf_merge.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "archive_checks/grf_failure.h"
#include "file_safety/atomic_write.h"
#include "file_safety/disk_space.h"
#include "file_safety/durable_writer.h"
#include "file_safety/file_hash.h"
#include "grf/builder/grf_builder.h"
#include "grf/builder/grf_changes.h"
#include "grf/reader/grf_archive.h"
#include "platform/file_errors.h"
#include "platform/file_system.h"
#include "platform/sha256.h"
#include "transaction/stage/record_op.h"
#include "transaction/transaction_dir.h"

namespace tarvo {
namespace {

// `archive_bytes` is the size of the archive there now: its copy, its backup and the room the
// merged one may take beside them.
Status ensure_merge_space(const std::filesystem::path& game_dir, std::uint64_t archive_bytes,
                          std::uint64_t expanded_bytes) {
    const std::uint64_t required = saturating_add(
        saturating_add(saturating_mul(archive_bytes, 3), saturating_mul(expanded_bytes, 3)), kDiskReserve);
    return ensure_disk_space(game_dir, required);
}

// An archive file that could not be opened, as the plain system error it carries.
Failure open_failure(const grf::GrfError& error) {
    if (error.cause() && error.cause()->os_code) return fail_os(os_error_of(*error.cause()));
    return grf_failure(error);
}

// The planned files in order, each source compressed ahead on every core; a failure names the
// first file that failed.
Status merge_planned_files(grf::GrfBuilder& builder, const PatchPlan& plan) {
    std::vector<grf::GrfChange> changes;
    changes.reserve(plan.files.size());
    for (const PlannedFile& file : plan.files) changes.push_back({file.relative, file.payload});
    const auto applied = grf::apply_grf_changes(builder, changes);
    if (applied) return {};
    const grf::GrfChangeFailure& failure = applied.error();
    switch (failure.step) {
        case grf::GrfChangeStep::OpenSource: return failed(open_failure(failure.error));
        case grf::GrfChangeStep::Remove:
            return failed(with_context<FailureCode::GrfStageRemove>(grf_failure(failure.error)));
        case grf::GrfChangeStep::Add: return failed(with_context<FailureCode::GrfStageAdd>(grf_failure(failure.error)));
    }
    std::unreachable();
}

// Builds the merged archive in the staged copy; the builder is gone when this returns.
Status build_merged_archive(const std::filesystem::path& staged, const PatchPlan& plan) {
    auto builder = grf::GrfBuilder::open(staged);
    if (!builder) return failed(with_context<FailureCode::GrfStageOpen>(grf_failure(builder.error())));
    if (auto merged = merge_planned_files(*builder, plan); !merged) return merged;
    if (auto finished = builder->finish(); !finished)
        return failed(with_context<FailureCode::GrfStageFinish>(grf_failure(finished.error())));
    return {};
}

// Puts the merged archive on disk and starts taking its digest beside the flush, which mostly waits
// on the disk: the digest is read from the file either way.
Result<Sha256InProgress> flush_staged_archive(const std::filesystem::path& staged) {
    auto merged = DurableWriter::open_filled(staged, {.sync = FailureCode::GrfStageSync});
    if (!merged) return failed(std::move(merged.error()));
    return std::move(*merged).seal_filled();
}

// Every planned file must read back from the merged archive with the digest its entry had when it
// was extracted, and every removed name must be gone.
Status read_back_merged_archive(const std::filesystem::path& staged, const PatchPlan& plan) {
    auto archive = grf::GrfArchive::open(staged);
    if (!archive) return failed(with_context<FailureCode::GrfStageVerifyOpen>(grf_failure(archive.error())));
    for (const PlannedFile& file : plan.files) {
        if (!file.payload) {
            if (archive->get_entry(file.relative)) return failed(fail<FailureCode::GrfStageDeleteMismatch>());
            continue;
        }
        const auto content = archive->read_entry(file.relative);
        if (!content) return failed(with_context<FailureCode::GrfStageReadback>(grf_failure(content.error())));
        if (platform::sha256_hex(std::as_bytes(std::span(*content))) != *file.sha256)
            return failed(fail<FailureCode::GrfStageReadbackMismatch>(file.relative));
    }
    return {};
}

// The planned files merged into the archive staged for the next op, which is then put on disk,
// proven and recorded.
Status merge_into_staged(const TransactionContext& context, const std::filesystem::path& transaction_dir,
                         const std::filesystem::path& staged, const PatchPlan& plan, const GrfTarget& target,
                         Journal& journal) {
    if (auto built = build_merged_archive(staged, plan); !built) return built;
    auto merged_digest = flush_staged_archive(staged);
    if (!merged_digest) return failed(std::move(merged_digest.error()));
    if (auto verified = read_back_merged_archive(staged, plan); !verified) return verified;
    // The merged archive has no source in memory: its digest is the staged file's, and counts
    // once every entry in it has been proven.
    auto merged_sha = std::move(*merged_digest).finish();
    if (!merged_sha) return failed(std::move(merged_sha.error()));
    return record_op(context, transaction_dir, target.name, journal, std::move(*merged_sha));
}

}  // namespace

Status stage_grf_merge(const TransactionContext& context, const std::filesystem::path& transaction_dir,
                       const PatchPlan& plan, const GrfTarget& target, std::uint64_t expanded_bytes, Journal& journal) {
    const auto metadata = platform::entry_metadata(target.path);
    if (!metadata) return failed(fail_os(metadata.error()));
    if (auto space = ensure_merge_space(context.game.path(), metadata->size, expanded_bytes); !space) return space;
    const std::filesystem::path staged = numbered_file(transaction_dir, kStageFolder, journal.ops.size());
    if (auto copied = platform::copy_file_over(target.path, staged); !copied)
        return failed(with_context<FailureCode::GrfStageCopy>(copied.error()));
    return merge_into_staged(context, transaction_dir, staged, plan, target, journal);
}

Status stage_grf_rebuild(const TransactionContext& context, const std::filesystem::path& transaction_dir,
                         const PatchPlan& plan, const GrfTarget& target, std::uint64_t expanded_bytes,
                         Journal& journal) {
    // What stands at the target now, readable or not, is only backed up.
    std::uint64_t archive_bytes = 0;
    if (const auto metadata = platform::entry_metadata(target.path)) {
        archive_bytes = metadata->size;
    } else if (!platform::is_not_found(metadata.error())) {
        return failed(fail_os(metadata.error()));
    }
    if (auto space = ensure_merge_space(context.game.path(), archive_bytes, expanded_bytes); !space) return space;
    const std::filesystem::path staged = numbered_file(transaction_dir, kStageFolder, journal.ops.size());
    const grf::Bytes empty = grf::empty_grf_archive();
    if (auto written = write_file_atomic(staged, std::as_bytes(std::span(empty))); !written)
        return failed(with_context<FailureCode::GrfStageCopy>(std::move(written.error())));
    return merge_into_staged(context, transaction_dir, staged, plan, target, journal);
}

}  // namespace tarvo
