#pragma once
// The Content-Range header of a partial response.

#include <cstdint>
#include <optional>
#include <string_view>

namespace tarvo {

// "bytes {first}-{last}/{length}": the bytes first to last (both included) of a file of `length`.
struct ContentRange {
    std::uint64_t first;
    std::uint64_t last;
    std::uint64_t length;

    bool operator==(const ContentRange&) const = default;
};

// Reads the header's value exactly in that form, with decimal numbers only, first <= last <
// length; anything else (spaces, another unit, "*" for an unknown length, numbers too large for
// 64 bits) is nothing.
std::optional<ContentRange> parse_content_range(std::string_view text);

}  // namespace tarvo
