#pragma once
// Worker threads for the client check: the run's thread reads and hands out jobs, the workers
// inflate and hash, so that reading one piece overlaps hashing the ones before it. Jobs share
// nothing with each other; each writes only its own result.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tarvo {

class CheckPool {
public:
    // `budget` bounds the weight (bytes held in memory) of the jobs handed out and not done yet; a
    // job heavier than the budget is still taken, alone.
    CheckPool(unsigned threads, std::uint64_t budget);
    CheckPool(const CheckPool&) = delete;
    CheckPool& operator=(const CheckPool&) = delete;
    // Waits for every job handed out.
    ~CheckPool();

    // Hands out a job that holds `weight` bytes in memory and checks `bytes` bytes of the client,
    // first waiting while the jobs in flight weigh too much to add it.
    void submit(std::uint64_t weight, std::uint64_t bytes, std::function<void()> job);
    // Waits until every job handed out is done; an internal fault of a job is thrown again here.
    void wait_all();
    // The bytes of the client checked by the jobs done so far.
    std::uint64_t done_bytes();

private:
    struct Job {
        std::uint64_t weight;
        std::uint64_t bytes;
        std::function<void()> work;
    };
    void work();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> queue_;
    std::uint64_t budget_;
    std::uint64_t in_flight_ = 0;
    std::uint64_t done_ = 0;
    bool stopping_ = false;
    std::exception_ptr fault_;
    std::vector<std::thread> workers_;
};

// How many workers the check uses: every core, at least two so that reading overlaps hashing.
unsigned check_worker_count();

}  // namespace tarvo
