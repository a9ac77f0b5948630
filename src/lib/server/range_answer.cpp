/*
 * Chooses the validator that a whole answer offers for resuming, and later weighs the answer to
 * the range request against what was asked. The status is sorted first; only a 206 goes on to have
 * its range, body length and tag compared.
 */
#include "server/range_answer.h"

#include "server/content_range.h"
#include "server/part_sidecar.h"

namespace tarvo {

std::optional<std::string> resume_validator(const platform::HttpResponse& response) {
    if (response.etag && is_strong_etag(*response.etag)) return *response.etag;
    if (response.last_modified && is_usable_validator(*response.last_modified)) return *response.last_modified;
    return std::nullopt;
}

RangeAnswer judge_range_answer(const platform::HttpResponse& response, std::uint64_t offset, std::uint64_t length,
                               const std::string& validator) {
    if (response.status == 200) return RangeAnswer::whole_file;
    if (response.status == 416) return RangeAnswer::mismatch;
    if (response.status != 206) return RangeAnswer::other_status;
    if (!response.content_range) return RangeAnswer::mismatch;
    const std::optional<ContentRange> range = parse_content_range(*response.content_range);
    // Range ends are inclusive: resuming at 600 of 1000 needs first 600, last 999 and a body of
    // 400 bytes.
    if (!range || range->first != offset || range->length != length || range->last != length - 1)
        return RangeAnswer::mismatch;
    if (response.content_length != length - offset) return RangeAnswer::mismatch;
    // A 206 that carries no ETag is accepted on the range checks alone.
    if (response.etag && *response.etag != validator) return RangeAnswer::mismatch;
    return RangeAnswer::continues;
}

}  // namespace tarvo
