#include "platform/system_info.h"

#include <gtest/gtest.h>

#include "platform/text.h"

namespace tarvo::test {

using namespace platform;

namespace {

// The machine's own values are unknown to the test; what is fixed is that they are there on a
// normal system, readable, and valid text for the event log.
TEST(SystemInfo, ReportsTheMachinesNameKernelAndMemory) {
    const std::optional<std::string> name = system_name();
    ASSERT_TRUE(name.has_value());
    EXPECT_FALSE(name->empty());
    EXPECT_TRUE(is_valid_utf8(*name));

    const std::optional<std::string> kernel = kernel_version();
    ASSERT_TRUE(kernel.has_value());
    EXPECT_FALSE(kernel->empty());
    EXPECT_TRUE(is_valid_utf8(*kernel));

    const auto memory = total_memory();
    ASSERT_TRUE(memory.has_value()) << os_error_message(memory.error().code);
    EXPECT_GE(*memory, std::uint64_t{64} << 20);
}

}  // namespace
}  // namespace tarvo::test
