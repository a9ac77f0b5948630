#include "grf/builder/grf_changes.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "grf/builder/compression_queue.h"

namespace grf {
namespace {

constexpr std::uint64_t kWaitingOutputBudget = 64ull * 1024 * 1024;
// Each worker finds its next source queued when it finishes one.
constexpr std::size_t kQueuedSourcesPerWorker = 2;

std::unexpected<GrfChangeFailure> failed(std::size_t index, GrfChangeStep step, GrfError error) {
    return std::unexpected(GrfChangeFailure{index, step, std::move(error)});
}

// Opens the sources of the changes in order, on the calling thread, and keeps the compression
// queue fed with them as far as it has room. Which sources are open at any point depends only on
// the changes made so far, never on the workers' progress.
class SourcesAhead {
public:
    SourcesAhead(std::span<const GrfChange> changes, unsigned workers)
        : changes_(changes),
          queue_(workers, kWaitingOutputBudget),
          queue_limit_(std::size_t{std::max(workers, 1u)} * kQueuedSourcesPerWorker) {}

    // The compressed content of the next change that has a source, which is the change at `index`.
    std::expected<CompressedSource, GrfChangeFailure> take(std::size_t index) {
        fill();
        if (queued_ == 0) return std::unexpected(std::move(*open_failure_));
        --queued_;
        auto compressed = queue_.take_oldest();
        if (!compressed) return failed(index, GrfChangeStep::Add, std::move(compressed.error()));
        return std::move(*compressed);
    }

private:
    // Opens and queues sources until the queue is full or out of room.
    void fill() {
        while (queued_ < queue_limit_) {
            if (!opened_ && !open_next()) return;
            if (!queue_.has_room_for(opened_->size)) return;
            queue_.submit(std::move(opened_->file), opened_->size);
            opened_.reset();
            ++queued_;
        }
    }

    struct OpenedSource {
        ArchiveFile file;
        std::uint64_t size;
    };

    bool open_next() {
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

    std::span<const GrfChange> changes_;
    std::size_t next_ = 0;  // the next change whose source is still to be opened
    std::optional<OpenedSource> opened_;
    std::optional<GrfChangeFailure> open_failure_;
    CompressionQueue queue_;
    std::size_t queue_limit_;
    std::size_t queued_ = 0;
};

}  // namespace

std::expected<void, GrfChangeFailure> apply_grf_changes(GrfBuilder& builder, std::span<const GrfChange> changes,
                                                        unsigned workers) {
    SourcesAhead ahead(changes, workers);
    for (std::size_t index = 0; index < changes.size(); ++index) {
        const GrfChange& change = changes[index];
        if (!change.source) {
            if (auto removed = builder.remove_file(change.name); !removed)
                return failed(index, GrfChangeStep::Remove, std::move(removed.error()));
            continue;
        }
        auto compressed = ahead.take(index);
        if (!compressed) return std::unexpected(std::move(compressed.error()));
        if (auto added = builder.add_compressed(change.name, std::move(*compressed)); !added)
            return failed(index, GrfChangeStep::Add, std::move(added.error()));
    }
    return {};
}

}  // namespace grf
