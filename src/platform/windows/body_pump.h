#pragma once
// The body of a response, read ahead on its request's thread. WinHTTP makes a few kilobytes of a
// body available at a time, and handing each piece over from that thread would cost more than the
// piece; so the thread goes on reading, up to kReadAhead bytes ahead, while the reader writes and
// hashes what it has taken.

#include <windows.h>
#include <winhttp.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace tarvo::platform {

// A WinHTTP call that failed, with the error it left.
struct FailedCall {
    const char* name;
    DWORD error;
};

// What one take got: bytes (none at the end of the body), or why none came.
struct BodyTake {
    std::size_t count = 0;
    bool timed_out = false;
    std::optional<FailedCall> failure = std::nullopt;
};

class BodyPump {
public:
    static constexpr std::size_t kReadAhead = 1 << 20;

    // Reads the body of `request` until it ends or a call fails, or the reader stops; runs on the
    // request's thread.
    void run(HINTERNET request);

    // Moves the bytes waiting, up to buffer.size(), into `buffer`; waits up to `limit` for the
    // first of them. The bytes read before a failure are all taken before it is.
    BodyTake take(std::span<std::byte> buffer, std::chrono::milliseconds limit);

    // The reader is gone: the thread makes no further call.
    void stop();

private:
    // Whether the thread may make its next call: false once the reader has stopped.
    bool wait_for_room();
    void end(std::optional<FailedCall> failure);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<std::byte>> pieces_;
    std::size_t front_taken_ = 0;  // bytes of the first piece already taken
    std::size_t waiting_ = 0;      // bytes read and not yet taken
    bool ended_ = false;
    std::optional<FailedCall> failure_;
    bool stopped_ = false;
};

}  // namespace tarvo::platform
