#include "platform/windows/body_pump.h"

#include <algorithm>
#include <utility>

namespace tarvo::platform {

bool BodyPump::wait_for_room() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopped_ || waiting_ < kReadAhead; });
    return !stopped_;
}

void BodyPump::end(std::optional<FailedCall> failure) {
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
        failure_ = failure;
    }
    changed_.notify_all();
}

void BodyPump::run(HINTERNET request) {
    // A synchronous WinHttpReadData waits for its whole buffer; asking first how much has arrived
    // makes each one return at once.
    while (wait_for_room()) {
        DWORD available = 0;
        if (!WinHttpQueryDataAvailable(request, &available))
            return end(FailedCall{"WinHttpQueryDataAvailable", GetLastError()});
        if (available == 0) return end(std::nullopt);
        std::vector<std::byte> piece(std::min<std::size_t>(available, kReadAhead));
        DWORD count = 0;
        if (!WinHttpReadData(request, piece.data(), static_cast<DWORD>(piece.size()), &count))
            return end(FailedCall{"WinHttpReadData", GetLastError()});
        if (count == 0) return end(std::nullopt);
        piece.resize(count);
        {
            std::lock_guard lock(mutex_);
            waiting_ += count;
            pieces_.push_back(std::move(piece));
        }
        changed_.notify_all();
    }
}

BodyTake BodyPump::take(std::span<std::byte> buffer, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, limit, [&] { return waiting_ > 0 || ended_; })) return BodyTake{.timed_out = true};
    std::size_t taken = 0;
    while (taken < buffer.size() && !pieces_.empty()) {
        const std::vector<std::byte>& front = pieces_.front();
        const std::size_t count = std::min(buffer.size() - taken, front.size() - front_taken_);
        std::copy_n(front.begin() + static_cast<std::ptrdiff_t>(front_taken_), count, buffer.begin() + taken);
        taken += count;
        front_taken_ += count;
        if (front_taken_ == front.size()) {
            pieces_.pop_front();
            front_taken_ = 0;
        }
    }
    waiting_ -= taken;
    const BodyTake result = taken > 0 || !failure_ ? BodyTake{.count = taken} : BodyTake{.failure = failure_};
    lock.unlock();
    changed_.notify_all();
    return result;
}

void BodyPump::stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    changed_.notify_all();
}

}  // namespace tarvo::platform
