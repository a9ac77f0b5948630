#pragma once
// The content of a launcher history file: the index of the last official patch applied.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "failures/failure.h"

namespace tarvo {

struct Cache {
    std::uint64_t last_patch_index;

    friend bool operator==(const Cache&, const Cache&) = default;
};

// Largest history file the launchers write or the tool reads.
inline constexpr std::uintmax_t kMaxHistoryFileBytes = 4096;

// Reads a history file's bytes: {"last_patch_index":N} or [N], N a non-negative integer that
// fits in 64 bits, JSON white space around any token and nothing else. The failure is one link
// holding the reader's message.
Result<Cache> decode_cache(std::string_view bytes);

// The exact bytes the launchers expect: {"last_patch_index":N}, no white space, no line end.
std::string encode_cache(std::uint64_t last_patch_index);

}  // namespace tarvo
