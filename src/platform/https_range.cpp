#include "platform/https_range.h"

#include <algorithm>

namespace tarvo::platform {

HttpResult<std::vector<std::string>> range_request_headers(const HttpRangeRequest& range) {
    // The validator comes from an earlier response or a file on disk; a line break or another
    // control character in it would end the header early and start another.
    const bool printable = !range.validator.empty() && std::ranges::all_of(range.validator, [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x20 && byte != 0x7F;
    });
    if (!printable) return std::unexpected(HttpError{"the range request's validator is not a header value"});
    return std::vector<std::string>{"Range: bytes=" + std::to_string(range.offset) + "-",
                                    "If-Range: " + range.validator};
}

}  // namespace tarvo::platform
