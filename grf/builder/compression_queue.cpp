/*
 * Worker threads claim tasks in submission order, compress them outside the lock and leave a
 * result or a fault in the task. The owner takes tasks from the front, so results keep their order
 * whichever worker finishes first. The budget counter is not guarded by the mutex, so submitting,
 * asking for room and taking must stay on one thread.
 */
#include "grf/builder/compression_queue.h"

#include <algorithm>
#include <utility>

namespace grf {
namespace {

// Room for a source's compressed form: stored blocks at worst, a little more than its size.
std::uint64_t output_reservation(std::uint64_t size) { return size + size / 1024 + 64; }

}  // namespace

CompressionQueue::CompressionQueue(unsigned workers, std::uint64_t budget) : budget_(budget) {
    workers_.reserve(std::max(workers, 1u));
    for (unsigned i = 0; i < std::max(workers, 1u); ++i) {
        workers_.emplace_back([this] { work(); });
    }
}

CompressionQueue::~CompressionQueue() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stop_.request_stop();
    task_ready_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

bool CompressionQueue::has_room_for(std::uint64_t size) const {
    // The deque is read without the lock because workers never add or remove tasks. A source of
    // 1048576 bytes reserves 1048576 + 1024 + 64 = 1049664.
    return tasks_.empty() || reserved_ + output_reservation(size) <= budget_;
}

void CompressionQueue::submit(ArchiveFile source, std::uint64_t size) {
    auto task = std::make_unique<Task>(Task{std::move(source), size, output_reservation(size), std::nullopt, nullptr});
    reserved_ += task->reservation;
    {
        const std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    task_ready_.notify_one();
}

GrfResult<CompressedSource> CompressionQueue::take_oldest() {
    std::unique_ptr<Task> task;
    {
        std::unique_lock lock(mutex_);
        result_ready_.wait(lock, [&] { return tasks_.front()->result || tasks_.front()->fault; });
        task = std::move(tasks_.front());
        tasks_.pop_front();
        // A finished task had been claimed, so the count is at least 1; lowering it keeps it the
        // index of the first unclaimed task after the pop.
        --claimed_;
    }
    reserved_ -= task->reservation;
    if (task->fault) std::rethrow_exception(task->fault);
    return std::move(*task->result);
}

void CompressionQueue::work() {
    while (true) {
        Task* task = nullptr;
        {
            std::unique_lock lock(mutex_);
            task_ready_.wait(lock, [&] { return stopping_ || claimed_ < tasks_.size(); });
            if (stopping_) return;
            // The pointer outlives the lock because the owner removes a task only once its result
            // or fault is set.
            task = tasks_[claimed_++].get();
        }
        std::optional<GrfResult<CompressedSource>> result;
        std::exception_ptr fault;
        {
            // The source is closed by the worker that read it.
            ArchiveFile source = std::move(task->source);
            try {
                result = compress_source(source, task->size_hint, stop_.get_token());
            } catch (...) {
                fault = std::current_exception();
            }
        }
        {
            const std::lock_guard lock(mutex_);
            task->result = std::move(result);
            task->fault = fault;
        }
        result_ready_.notify_all();
    }
}

unsigned compression_workers() { return std::max(std::thread::hardware_concurrency(), 1u); }

}  // namespace grf
