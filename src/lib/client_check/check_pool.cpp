/*
 * Runs jobs on a fixed set of threads, fed by a queue whose unfinished weight is bounded. submit
 * holds the caller back until a job fits, work takes jobs in the order given, and wait_all passes
 * on a stored fault. One mutex guards the shared state, and one condition variable serves waiters
 * with different conditions, hence notify_all.
 */
#include "client_check/check_pool.h"

#include <algorithm>
#include <utility>

namespace tarvo {

CheckPool::CheckPool(unsigned threads, std::uint64_t budget) : budget_(budget) {
    for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
}

CheckPool::~CheckPool() {
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return in_flight_ == 0; });
        stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

void CheckPool::submit(std::uint64_t weight, std::uint64_t bytes, std::function<void()> job) {
    {
        std::unique_lock lock(mutex_);
        // With a budget of 8 and 6 in flight, a job of weight 3 waits; with 5 in flight it fits
        // exactly.
        changed_.wait(lock, [&] { return in_flight_ == 0 || in_flight_ + weight <= budget_; });
        in_flight_ += weight;
        queue_.push_back(Job{weight, bytes, std::move(job)});
    }
    changed_.notify_all();
}

void CheckPool::wait_all() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return in_flight_ == 0; });
    // The exchange clears the fault, so it is thrown once.
    if (fault_) std::rethrow_exception(std::exchange(fault_, nullptr));
}

std::uint64_t CheckPool::done_bytes() {
    std::lock_guard lock(mutex_);
    return done_;
}

void CheckPool::work() {
    while (true) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            // The queue is tested, not stopping_, so jobs still queued at shutdown run before the
            // worker ends.
            if (queue_.empty()) return;
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        std::exception_ptr fault;
        try {
            job.work();
        } catch (...) {
            fault = std::current_exception();
        }
        {
            std::lock_guard lock(mutex_);
            in_flight_ -= job.weight;
            done_ += job.bytes;
            // Only the first fault is kept until wait_all collects it.
            if (fault && !fault_) fault_ = fault;
        }
        changed_.notify_all();
    }
}

// hardware_concurrency may return 0 when the count is unknown; the result is then 2.
unsigned check_worker_count() { return std::max(2u, std::thread::hardware_concurrency()); }

}  // namespace tarvo
