// The free-space map: gaps of an existing data area, best-fit allocation, freeing with merges,
// and in-place replacement.

#include "grf/dyn_alloc/dyn_alloc.h"

#include <gtest/gtest.h>

#include <vector>

namespace grf::test {
namespace {

using Blocks = std::vector<FreeBlock>;

// The data area starts at 46 in each of these maps, and an extent is a position and a length. A
// first extent that begins later leaves a free block from 46 up to it.
DynAlloc map_of(std::vector<Extent> extents) { return DynAlloc::from_extents(46, extents); }

// Checks the map's own consistency after the step. On failure it returns 0, which lies below the
// data area and so cannot pass for a real position.
std::uint64_t allocated(DynAlloc& map, std::uint64_t length) {
    const auto position = map.allocate(length);
    EXPECT_TRUE(position.has_value());
    EXPECT_TRUE(map.indexes_agree());
    return position.value_or(0);
}

void release(DynAlloc& map, std::uint64_t position, std::uint64_t length) {
    EXPECT_TRUE(map.release(position, length).has_value());
    EXPECT_TRUE(map.indexes_agree());
}

TEST(DynAllocFromExtents, GapsBecomeFreeBlocksAndTheFurthestEndEndsTheData) {
    // Given out of order, with an overlap and an extent of length 0 between two gaps.
    const DynAlloc map = map_of({{300, 50}, {100, 50}, {120, 10}, {200, 0}});
    // In order of position the used ranges are 100..150, with 120..130 inside it, and 300..350.
    // The empty extent at 200 uses no bytes but still divides the gap 150..300 into two blocks
    // that touch.
    EXPECT_EQ(map.free_blocks(), (Blocks{{46, 54}, {150, 50}, {200, 100}}));
    EXPECT_EQ(map.end_of_data(), 350u);
    EXPECT_TRUE(map.indexes_agree());
}

TEST(DynAllocFromExtents, EmptyDataAreaEndsAtItsStart) {
    const DynAlloc map = map_of({});
    EXPECT_TRUE(map.free_blocks().empty());
    EXPECT_EQ(map.end_of_data(), 46u);
}

// 60..70 ends before the extent around it does. Measuring the next gap from the end of the
// previous extent, rather than from the furthest end so far, would wrongly free 70..146.
TEST(DynAllocFromExtents, ExtentInsideAnotherLeavesNoGap) {
    const DynAlloc map = map_of({{46, 100}, {60, 10}, {146, 4}});
    EXPECT_TRUE(map.free_blocks().empty());
    EXPECT_EQ(map.end_of_data(), 150u);
}

// Both blocks of 10 go before the block of 20 is touched, and of two equal blocks the one at the
// lower position goes first.
TEST(DynAllocAllocate, TakesAnExactFitBeforeALargerBlock) {
    // Free blocks: 146..166 (20 bytes), 176..186 (10 bytes), 196..206 (10 bytes).
    DynAlloc map = map_of({{46, 100}, {166, 10}, {186, 10}, {206, 10}});
    EXPECT_EQ(allocated(map, 10), 176u);
    EXPECT_EQ(allocated(map, 10), 196u);
    EXPECT_EQ(map.free_blocks(), (Blocks{{146, 20}}));
}

// A block is used from its front and the rest stays free: 40 bytes out of 56..100 leave 96..100,
// and 50 out of 110..200 leave 160..200.
TEST(DynAllocAllocate, SplitsTheSmallestFittingBlock) {
    DynAlloc map = map_of({{46, 10}, {100, 10}, {200, 10}});  // free: 56..100 (44), 110..200 (90)
    EXPECT_EQ(allocated(map, 40), 56u);
    EXPECT_EQ(map.free_blocks(), (Blocks{{96, 4}, {110, 90}}));
    EXPECT_EQ(allocated(map, 50), 110u);
    EXPECT_EQ(map.free_blocks(), (Blocks{{96, 4}, {160, 40}}));
}

// The request is one byte larger than the only gap of 44, so it is placed at the old end, 110, and
// the end moves to 110 + 45 = 155.
TEST(DynAllocAllocate, GrowsTheEndOfDataWhenNothingFits) {
    DynAlloc map = map_of({{46, 10}, {100, 10}});
    EXPECT_EQ(allocated(map, 45), 110u);
    EXPECT_EQ(map.end_of_data(), 155u);
    EXPECT_EQ(map.free_blocks(), (Blocks{{56, 44}}));
}

// Freeing 100..110 closes the space between two blocks, giving 56..200, which is 144 bytes.
// Freeing 200..210 then joins that to 210..300, giving 244. The end stays at 310 because the last
// extent is still in use.
TEST(DynAllocRelease, MergesWithBlocksOnBothSides) {
    DynAlloc map = map_of({{46, 10}, {100, 10}, {200, 10}, {300, 10}});  // free: 56..100, 110..200, 210..300
    release(map, 100, 10);
    EXPECT_EQ(map.free_blocks(), (Blocks{{56, 144}, {210, 90}}));
    release(map, 200, 10);
    EXPECT_EQ(map.free_blocks(), (Blocks{{56, 244}}));
    EXPECT_EQ(map.end_of_data(), 310u);
}

TEST(DynAllocRelease, RangeWithoutNeighboursBecomesABlock) {
    DynAlloc map = map_of({{46, 10}, {56, 10}, {66, 10}});
    release(map, 56, 10);
    EXPECT_EQ(map.free_blocks(), (Blocks{{56, 10}}));
}

// Freeing 100..110 brings the end down to 100, where the free block 56..100 now touches it. That
// block is dropped and the end falls to 56, so no free block is left lying against the end of the
// data.
TEST(DynAllocRelease, RangeAtTheEndLowersTheEndOfDataPastAFreeBlockBeforeIt) {
    DynAlloc map = map_of({{46, 10}, {100, 10}});  // free: 56..100
    release(map, 100, 10);
    EXPECT_TRUE(map.free_blocks().empty());
    EXPECT_EQ(map.end_of_data(), 56u);
}

// Only 100..106 is freed and joins the block before it, giving 56..106. The bytes 106..110 stay in
// use and hold the end at 110.
TEST(DynAllocRelease, ShorterRangeThanTheExtentLeavesTheRestUsed) {
    DynAlloc map = map_of({{46, 10}, {100, 10}});
    release(map, 100, 6);
    EXPECT_EQ(map.free_blocks(), (Blocks{{56, 50}}));
    EXPECT_EQ(map.end_of_data(), 110u);
}

// The three positions are inside an extent, right after a free block and at the end of the data.
// None may add a block of length 0 or move the end.
TEST(DynAllocRelease, EmptyRangeFreesNothing) {
    // An entry of length 0 may sit inside another extent or right after a free block.
    DynAlloc map = map_of({{46, 10}, {100, 50}, {120, 0}});  // free: 56..100
    release(map, 120, 0);
    release(map, 100, 0);
    release(map, 150, 0);
    EXPECT_EQ(map.free_blocks(), (Blocks{{56, 44}}));
    EXPECT_EQ(map.end_of_data(), 150u);
}

// The arguments are the position, the old length and the new length. The last extent keeps its
// place even when it shrinks to 25 bytes and would fit into the free 44 before it.
TEST(DynAllocReallocate, AtTheEndOfDataStaysAndMovesTheEnd) {
    DynAlloc map = map_of({{46, 10}, {100, 40}});
    EXPECT_EQ(map.reallocate(100, 40, 25), 100u);
    EXPECT_EQ(map.end_of_data(), 125u);
    EXPECT_EQ(map.reallocate(100, 25, 90), 100u);
    EXPECT_EQ(map.end_of_data(), 190u);
    EXPECT_EQ(map.free_blocks(), (Blocks{{56, 44}}));
}

// Growing from 10 to 30 takes 20 of the 44 free bytes and leaves 76..100. Growing to 54 takes
// exactly the remaining 24, so the block must vanish rather than stay with length 0.
TEST(DynAllocReallocate, GrowsIntoTheFreeBlockRightAfter) {
    DynAlloc map = map_of({{46, 10}, {100, 10}});  // free: 56..100
    EXPECT_EQ(map.reallocate(46, 10, 30), 46u);
    EXPECT_EQ(map.free_blocks(), (Blocks{{76, 24}}));
    EXPECT_EQ(map.reallocate(46, 30, 54), 46u);
    EXPECT_TRUE(map.free_blocks().empty());
    EXPECT_TRUE(map.indexes_agree());
}

// The freed bytes 50..56 join the block 56..100, giving one block of 50.
TEST(DynAllocReallocate, ShrinkingNextToAFreeBlockFreesTheRest) {
    DynAlloc map = map_of({{46, 10}, {100, 10}});
    EXPECT_EQ(map.reallocate(46, 10, 4), 46u);
    EXPECT_EQ(map.free_blocks(), (Blocks{{50, 50}}));
}

TEST(DynAllocReallocate, OtherwiseReleasesAndTakesTheBestFit) {
    // free: 56..60 (4), 70..100 (30); the entry at 60..70 cannot grow to 41 in place.
    DynAlloc map = map_of({{46, 10}, {60, 10}, {100, 10}});
    // In place there is room for 10 + 30 = 40 bytes only. Releasing 60..70 first joins both
    // neighbours into 56..100, and 41 of those 44 bytes are taken from the front. The new range
    // 56..97 covers the old one, so writing there overwrites the former content.
    EXPECT_EQ(map.reallocate(60, 10, 41), 56u);
    EXPECT_EQ(map.free_blocks(), (Blocks{{97, 3}}));
    EXPECT_TRUE(map.indexes_agree());
}

// The extent at 66 blocks growth, and the released block of 10 is one byte too short. The entry
// moves to the old end at 76, which becomes 87, and its former place stays free.
TEST(DynAllocReallocate, WithoutRoomGoesToTheEnd) {
    DynAlloc map = map_of({{46, 10}, {56, 10}, {66, 10}});
    EXPECT_EQ(map.reallocate(56, 10, 11), 76u);
    EXPECT_EQ(map.free_blocks(), (Blocks{{56, 10}}));
    EXPECT_EQ(map.end_of_data(), 87u);
}

}  // namespace
}  // namespace grf::test
