#pragma once
// How many attempts a download may make. Three tries, as ever; but an attempt that brought at
// least kProgressingAttemptBytes of new bytes before it failed does not use one up, since the next
// attempt continues from those bytes. However well a download progresses, it makes at most
// kMaxDownloadAttempts attempts.

#include <cstdint>

namespace tarvo {

inline constexpr int kDownloadTries = 3;
inline constexpr int kMaxDownloadAttempts = 20;
inline constexpr std::uint64_t kProgressingAttemptBytes = 1048576;

class DownloadAttempts {
public:
    // Counts a failed attempt that kept `new_bytes` new bytes; whether another attempt may follow.
    bool another_after_failure(std::uint64_t new_bytes) {
        ++made_;
        if (new_bytes < kProgressingAttemptBytes) ++tries_used_;
        return tries_used_ < kDownloadTries && made_ < kMaxDownloadAttempts;
    }

private:
    int made_ = 0;
    int tries_used_ = 0;
};

}  // namespace tarvo
