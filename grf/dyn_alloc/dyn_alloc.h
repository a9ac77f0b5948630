#pragma once
// The free-space map of an archive opened for modification: which byte ranges of the data area
// are free, and where the data ends. Positions are absolute file positions.

#include <cstdint>
#include <expected>
#include <map>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "grf/common/grf_error.h"

namespace grf {

// A used byte range: an entry's stored extent (position and length).
struct Extent {
    std::uint64_t position = 0;
    std::uint64_t length = 0;
};

// A free byte range.
struct FreeBlock {
    std::uint64_t position = 0;
    std::uint64_t size = 0;

    friend bool operator==(const FreeBlock&, const FreeBlock&) = default;
};

class DynAlloc {
public:
    // The map of an existing data area that starts at `data_start`: every gap before an extent
    // becomes a free block, and the end of data is the end of the furthest extent (or
    // `data_start`). Extents may come in any order, overlap and have length 0.
    static DynAlloc from_extents(std::uint64_t data_start, std::span<const Extent> extents);

    // Best fit: the smallest free block of at least `length` bytes (the lowest one among equal
    // sizes), else new space at the end of data. Returns the position of the space.
    std::expected<std::uint64_t, GrfError> allocate(std::uint64_t length);

    // Gives back `length` bytes at `position`, merging with a free block just before and just
    // after, or lowering the end of data when the range reaches it.
    std::expected<void, GrfError> release(std::uint64_t position, std::uint64_t length);

    // New space for content that replaces `old_length` bytes at `position`: in place when that
    // range ends the data or when it can grow into the free block right after it, otherwise the
    // old range is released and `new_length` bytes are allocated. Returns the new position.
    std::expected<std::uint64_t, GrfError> reallocate(std::uint64_t position, std::uint64_t old_length,
                                                      std::uint64_t new_length);

    std::uint64_t end_of_data() const { return end_of_data_; }
    // The free blocks in position order.
    std::vector<FreeBlock> free_blocks() const;
    // Whether both indexes hold exactly the same blocks.
    bool indexes_agree() const;

private:
    explicit DynAlloc(std::uint64_t end_of_data) : end_of_data_(end_of_data) {}

    void insert_block(std::uint64_t position, std::uint64_t size);
    std::expected<void, GrfError> erase_block(std::uint64_t position, std::uint64_t size);

    std::uint64_t end_of_data_;
    std::map<std::uint64_t, std::uint64_t> by_position_;         // position -> size
    std::set<std::pair<std::uint64_t, std::uint64_t>> by_size_;  // (size, position)
};

}  // namespace grf
