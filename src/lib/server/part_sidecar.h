#pragma once
// The sidecar "<name>.part.json" of a download's part file "<name>.part": what the next run needs to
// ask for the rest of the same file, and nothing it may take on trust. Its form is a contract with
// sidecars already on players' disks:
//   {"bytes":B,"length":L,"url":"U","validator":"V"}
// with exactly these members, B bytes flushed to the part file (at most L), L the length the first
// response announced (1 to 2 GiB), U the URL asked for, V the file's validator (a strong entity tag
// or a Last-Modified date).

#include <cstdint>
#include <string>
#include <string_view>

#include "failures/failure.h"

namespace tarvo {

struct PartSidecar {
    std::string url;
    std::uint64_t length;
    std::string validator;
    std::uint64_t bytes;

    friend bool operator==(const PartSidecar&, const PartSidecar&) = default;
};

// The largest sidecar read; a real one is a few hundred bytes.
inline constexpr std::size_t kMaxPartSidecarBytes = 8192;

// A strong entity tag: a quoted string of visible ASCII without quotes inside ("W/" makes a tag
// weak, and a weak tag never proves a file unchanged).
bool is_strong_etag(std::string_view text);

// A validator the tool may send as If-Range: a strong entity tag, or a date as a Last-Modified
// header gives it (visible ASCII and spaces, neither a quote nor a space first or last); at most
// 256 bytes.
bool is_usable_validator(std::string_view text);

// Reads a sidecar strictly: the object above, JSON white space around tokens and nothing else, no
// member unknown, missing or repeated, the numbers and texts in their ranges. The failure is one
// link holding the reader's message.
Result<PartSidecar> decode_part_sidecar(std::string_view bytes);

// The sidecar's bytes: its members in the order above, no white space, no line end.
std::string encode_part_sidecar(const PartSidecar& sidecar);

}  // namespace tarvo
