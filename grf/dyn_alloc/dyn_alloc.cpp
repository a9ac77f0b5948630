/*
 * Tracks free byte ranges in two indexes over the same blocks, by position for merging neighbours
 * and by size for best-fit lookup. Changes go through insert_block and erase_block, which update
 * both indexes together. from_extents builds the map from the used ranges; allocate, release and
 * reallocate then carve blocks, merge them or move the end of data. If the indexes disagree about
 * a block to be erased, the operation returns an error.
 */
#include "grf/dyn_alloc/dyn_alloc.h"

#include <algorithm>
#include <iterator>

namespace grf {
namespace {

std::unexpected<GrfError> inconsistent() { return std::unexpected(GrfError::dyn_alloc()); }

}  // namespace

// Sweeps the sorted extents, with end_of_data_ as the furthest end seen so far. With data_start
// 100 and extents at 150 (length 50) and 120 (length 10), the free blocks are 100 and 130, each of
// size 20, and the data ends at 200.
DynAlloc DynAlloc::from_extents(std::uint64_t data_start, std::span<const Extent> extents) {
    std::vector<Extent> sorted(extents.begin(), extents.end());
    std::ranges::sort(sorted, [](const Extent& a, const Extent& b) {
        return std::pair(a.position, a.length) < std::pair(b.position, b.length);
    });
    DynAlloc map(data_start);
    for (const Extent& extent : sorted) {
        if (extent.position > map.end_of_data_) {
            map.insert_block(map.end_of_data_, extent.position - map.end_of_data_);
        }
        map.end_of_data_ = std::max(map.end_of_data_, extent.position + extent.length);
    }
    return map;
}

std::expected<std::uint64_t, GrfError> DynAlloc::allocate(std::uint64_t length) {
    // Pairs sort by size and then position, so this finds the smallest sufficient block at its
    // lowest position. With blocks of 20 at 100 and 130, a request for 15 returns 100 and leaves 5
    // bytes free at 115.
    const auto best = by_size_.lower_bound({length, 0});
    if (best == by_size_.end()) {
        const std::uint64_t position = end_of_data_;
        end_of_data_ += length;
        return position;
    }
    // The pair is copied because erase_block destroys the element that `best` refers to.
    const auto [size, position] = *best;
    if (auto erased = erase_block(position, size); !erased) return std::unexpected(erased.error());
    if (size > length) insert_block(position + length, size - length);
    return position;
}

std::expected<void, GrfError> DynAlloc::release(std::uint64_t position, std::uint64_t length) {
    // An empty range frees nothing; registering it would leave a zero-size block that could sit
    // inside a used extent (entries of size 0 may lie anywhere).
    if (length == 0) return {};
    std::uint64_t start = position;
    std::uint64_t end = position + length;

    const auto after_start = by_position_.lower_bound(start);
    if (after_start != by_position_.begin()) {
        const auto [before_position, before_size] = *std::prev(after_start);
        if (before_position + before_size == start) {
            if (auto erased = erase_block(before_position, before_size); !erased) return erased;
            start = before_position;
        }
    }
    // Tested after merging with the block before, so that the end drops past that block too. With
    // 20 free bytes at 100, releasing 120 to 130 when the data ends at 130 lowers the end to 100.
    if (end == end_of_data_) {
        end_of_data_ = start;
        return {};
    }
    if (const auto next = by_position_.find(end); next != by_position_.end()) {
        const std::uint64_t next_size = next->second;
        if (auto erased = erase_block(end, next_size); !erased) return erased;
        end += next_size;
    }
    insert_block(start, end - start);
    return {};
}

std::expected<std::uint64_t, GrfError> DynAlloc::reallocate(std::uint64_t position, std::uint64_t old_length,
                                                            std::uint64_t new_length) {
    const std::uint64_t old_end = position + old_length;
    if (old_end == end_of_data_) {
        end_of_data_ = position + new_length;
        return position;
    }
    // Also serves shrinking, where the freed tail joins the block behind it. For 10 bytes at 100
    // followed by 20 free, a new length of 25 leaves 5 at 125, and a new length of 4 leaves 26 at
    // 104.
    if (const auto next = by_position_.find(old_end); next != by_position_.end()) {
        const std::uint64_t next_size = next->second;
        if (old_length + next_size >= new_length) {
            if (auto erased = erase_block(old_end, next_size); !erased) return std::unexpected(erased.error());
            const std::uint64_t rest_start = position + new_length;
            const std::uint64_t rest_end = old_end + next_size;
            if (rest_end > rest_start) insert_block(rest_start, rest_end - rest_start);
            return position;
        }
    }
    // Releasing first lets the old range, merged with its neighbours, be chosen again. The new
    // space may therefore overlap the old content.
    if (auto released = release(position, old_length); !released) return std::unexpected(released.error());
    return allocate(new_length);
}

std::vector<FreeBlock> DynAlloc::free_blocks() const {
    std::vector<FreeBlock> blocks;
    blocks.reserve(by_position_.size());
    for (const auto& [position, size] : by_position_) blocks.push_back({position, size});
    return blocks;
}

// Equal counts plus every positioned block being found by size prove that the two sets are the
// same.
bool DynAlloc::indexes_agree() const {
    if (by_position_.size() != by_size_.size()) return false;
    return std::ranges::all_of(by_position_,
                               [this](const auto& block) { return by_size_.contains({block.second, block.first}); });
}

// The position must not be in the map yet: emplace would keep the old size there while by_size_
// gained the new one.
void DynAlloc::insert_block(std::uint64_t position, std::uint64_t size) {
    by_position_.emplace(position, size);
    by_size_.emplace(size, position);
}

// Checks both indexes before touching either, so that a failure leaves them unchanged.
std::expected<void, GrfError> DynAlloc::erase_block(std::uint64_t position, std::uint64_t size) {
    const auto at_position = by_position_.find(position);
    const auto at_size = by_size_.find({size, position});
    if (at_position == by_position_.end() || at_position->second != size || at_size == by_size_.end()) {
        return inconsistent();
    }
    by_position_.erase(at_position);
    by_size_.erase(at_size);
    return {};
}

}  // namespace grf
