/*
 * Checks that the system's random source fills buffers of different sizes, including an empty one.
 */
#include "platform/random.h"

#include <gtest/gtest.h>

#include <array>

namespace tarvo::test {

using namespace platform;

namespace {

TEST(SystemRandom, FillsBuffersWithFreshBytes) {
    std::array<std::byte, 64> first{};
    std::array<std::byte, 64> second{};
    ASSERT_TRUE(system_random(first));
    ASSERT_TRUE(system_random(second));
    // Two runs of 64 random bytes match by chance once in 2^512.
    EXPECT_NE(first, second);
    EXPECT_NE(first, (std::array<std::byte, 64>{}));
    EXPECT_TRUE(system_random(std::span<std::byte>()));
}

}  // namespace
}  // namespace tarvo::test
