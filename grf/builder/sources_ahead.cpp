/*
 * Keeps a window of sources opened, submitted and waiting, and refills it before each result is
 * taken. One opened source may be parked outside the queue until the budget has room for it.
 */
#include "grf/builder/sources_ahead.h"

#include <algorithm>
#include <utility>

namespace grf {
namespace {

constexpr std::uint64_t kWaitingOutputBudget = 64ull * 1024 * 1024;
// Each worker finds its next source queued when it finishes one.
constexpr std::size_t kQueuedSourcesPerWorker = 2;

}  // namespace

SourcesAhead::SourcesAhead(std::span<const GrfChange> changes, unsigned workers)
    : changes_(changes),
      queue_(workers, kWaitingOutputBudget),
      queue_limit_(std::size_t{std::max(workers, 1u)} * kQueuedSourcesPerWorker) {}

std::expected<CompressedSource, GrfChangeFailure> SourcesAhead::take(std::size_t index) {
    fill();
    // An open failure surfaces only after the results queued before it are taken, so failures
    // appear in list order. Calling without a remaining source breaks the precondition, as no
    // failure would be set.
    if (queued_ == 0) return std::unexpected(std::move(*open_failure_));
    --queued_;
    auto compressed = queue_.take_oldest();
    if (!compressed) return std::unexpected(GrfChangeFailure{index, GrfChangeStep::Add, std::move(compressed.error())});
    return std::move(*compressed);
}

void SourcesAhead::fill() {
    // With 4 workers the limit is 8 queued sources.
    while (queued_ < queue_limit_) {
        if (!opened_ && !open_next()) return;
        // The opened source stays parked for the next call instead of being reopened.
        if (!queue_.has_room_for(opened_->size)) return;
        queue_.submit(std::move(opened_->file), opened_->size);
        opened_.reset();
        ++queued_;
    }
}

bool SourcesAhead::open_next() {
    if (open_failure_) return false;
    while (next_ < changes_.size() && !changes_[next_].source) ++next_;
    if (next_ == changes_.size()) return false;
    auto file = ArchiveFile::open_for_reading(*changes_[next_].source);
    if (!file) {
        open_failure_ = GrfChangeFailure{next_, GrfChangeStep::OpenSource, std::move(file.error())};
        return false;
    }
    // The size only sizes buffers and the budget; the content read decides everything else.
    const std::uint64_t size = file->size().value_or(0);
    opened_.emplace(OpenedSource{std::move(*file), size});
    ++next_;
    return true;
}

}  // namespace grf
