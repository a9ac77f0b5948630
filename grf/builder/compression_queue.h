#pragma once
// Sources compressed on a pool of worker threads and handed back in the order they were
// submitted. The workers share nothing with the caller but this queue: each takes a source that
// was opened for it, compresses it, and leaves the result here. What is held in the queue is
// bounded by a byte budget, so that memory stays bounded however many sources wait.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include "grf/builder/source_compression.h"
#include "grf/common/archive_file.h"
#include "grf/common/grf_error.h"

namespace grf {

class CompressionQueue {
public:
    // `workers` threads (at least one); submissions are accepted while the compressed output
    // they may produce stays within `budget` bytes, and always when the queue is empty.
    CompressionQueue(unsigned workers, std::uint64_t budget);
    // Stops the workers (an unfinished compression ends early) and waits for them.
    ~CompressionQueue();
    CompressionQueue(const CompressionQueue&) = delete;
    CompressionQueue& operator=(const CompressionQueue&) = delete;

    // Whether a source of `size` bytes may be submitted now. The answer depends only on what was
    // submitted and taken, never on how far the workers are.
    bool has_room_for(std::uint64_t size) const;
    // Queues the source, expected to hold `size` bytes.
    void submit(ArchiveFile source, std::uint64_t size);
    // Waits for the oldest submission and hands over its result; a fault of the worker (memory
    // exhausted) is thrown here. Only when something was submitted and not yet taken.
    GrfResult<CompressedSource> take_oldest();

private:
    struct Task {
        ArchiveFile source;
        std::uint64_t size_hint;
        std::uint64_t reservation;
        std::optional<GrfResult<CompressedSource>> result;
        std::exception_ptr fault;
    };

    void work();

    std::uint64_t budget_;
    std::uint64_t reserved_ = 0;
    std::mutex mutex_;
    // The workers wait on a plain condition and a flag, not on a stop token: a stop token's
    // callbacks, on a platform without futexes, can leave a worker waiting forever for the
    // callback that woke it to finish, and the queue's destructor with it.
    std::condition_variable task_ready_;
    std::condition_variable result_ready_;
    bool stopping_ = false;
    // Read by a compression in progress, which ends early once the queue is dropped; nothing is
    // ever registered on it.
    std::stop_source stop_;
    // Submitted and not yet taken, oldest first; the first `claimed_` have been claimed by workers.
    std::deque<std::unique_ptr<Task>> tasks_;
    std::size_t claimed_ = 0;
    // Last, so that the workers are stopped and joined before the tasks go away.
    std::vector<std::thread> workers_;
};

// The number of workers that uses every core.
unsigned compression_workers();

}  // namespace grf
