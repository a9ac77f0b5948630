#pragma once
// What a server's answer to a range request means for the bytes kept, and which validator of a
// whole answer a later range request may name.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/https.h"

namespace tarvo {

// The validator to send as If-Range when asking for the rest of this whole answer: its strong
// ETag, else its Last-Modified date; nothing when it has neither in a usable form (a weak ETag
// never counts), and then the file is never asked for in parts.
std::optional<std::string> resume_validator(const platform::HttpResponse& response);

enum class RangeAnswer {
    // A 206 with exactly the bytes asked for: they continue the kept ones.
    continues,
    // A 200: the file changed or ranges are not served; the kept bytes go and this answer's body
    // is the whole file.
    whole_file,
    // A 416, or a 206 that does not line up with what was asked (another start, end or length,
    // another ETag, a body of another length): the kept bytes go, and the next attempt starts over.
    mismatch,
    // Any other status: the kept bytes stay for the next attempt.
    other_status,
};

// Judges the answer to "Range: bytes={offset}-" with "If-Range: {validator}" for a file whose
// whole length was announced as `length`.
RangeAnswer judge_range_answer(const platform::HttpResponse& response, std::uint64_t offset, std::uint64_t length,
                               const std::string& validator);

}  // namespace tarvo
