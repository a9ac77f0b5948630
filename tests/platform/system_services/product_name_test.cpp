/*
 * Runs corrected_product_name over a table of product names and build numbers: "Windows 10 " turns
 * into "Windows 11 " from build 22000 on, and other names stay as they are.
 */
#include "platform/windows/product_name.h"

#include <gtest/gtest.h>

namespace tarvo::test {

using namespace platform::windows;

namespace {

TEST(CorrectedProductName, ReadsWindows10AsWindows11FromBuild22000) {
    // Builds 21999 and 22000 sit on either side of the limit. A build that is empty, signed or
    // followed by a letter does not count as a number and leaves the name alone.
    const struct {
        const char* product;
        const char* build;
        const char* expected;
    } cases[] = {
        {"Windows 10 Pro", "22000", "Windows 11 Pro"},
        {"Windows 10 Home", "22631", "Windows 11 Home"},
        {"Windows 10 Pro", "21999", "Windows 10 Pro"},
        {"Windows 10 Pro", "19045", "Windows 10 Pro"},
        {"Windows 10 Pro", "", "Windows 10 Pro"},
        {"Windows 10 Pro", "22000a", "Windows 10 Pro"},
        {"Windows 10 Pro", "-22000", "Windows 10 Pro"},
        {"Windows 10", "22000", "Windows 10"},  // no blank after the number: not the pattern
        {"Windows Server 2022 Standard", "26100", "Windows Server 2022 Standard"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(corrected_product_name(c.product, c.build), c.expected) << c.product << " / " << c.build;
}

}  // namespace
}  // namespace tarvo::test
