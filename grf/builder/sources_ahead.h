#pragma once
// The sources of a list of archive changes, opened in order on the calling thread and compressed
// ahead on a pool of workers, handed back one after another in the order of the list. Which
// sources are open at any point depends only on what was taken so far, never on the workers'
// progress, so that the archive written from them is the same however fast each worker is.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "grf/builder/compression_queue.h"
#include "grf/builder/source_compression.h"
#include "grf/common/archive_file.h"
#include "grf/common/grf_error.h"

namespace grf {

struct GrfChange {
    std::string name;
    // The file whose whole content becomes the entry; none removes the entry.
    std::optional<std::filesystem::path> source;
};

// The step of a change that failed.
enum class GrfChangeStep {
    OpenSource,  // the source file could not be opened
    Remove,      // remove_file failed
    Add,         // reading, compressing or placing the source failed
};

struct GrfChangeFailure {
    std::size_t index;  // of the change in the list
    GrfChangeStep step;
    GrfError error;
};

class SourcesAhead {
public:
    // At most `workers` threads compress (at least one), and the compressed output waiting to be
    // taken stays within 64 MiB, or the one source being waited for when it alone is larger.
    SourcesAhead(std::span<const GrfChange> changes, unsigned workers);

    // The compressed content of the next change that has a source, which is the change at `index`.
    std::expected<CompressedSource, GrfChangeFailure> take(std::size_t index);

private:
    struct OpenedSource {
        ArchiveFile file;
        std::uint64_t size;
    };

    // Opens and queues sources until the queue is full or out of room.
    void fill();
    bool open_next();

    std::span<const GrfChange> changes_;
    std::size_t next_ = 0;  // the next change whose source is still to be opened
    std::optional<OpenedSource> opened_;
    std::optional<GrfChangeFailure> open_failure_;
    CompressionQueue queue_;
    std::size_t queue_limit_;
    std::size_t queued_ = 0;
};

}  // namespace grf
