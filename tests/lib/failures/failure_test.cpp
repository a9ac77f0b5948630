#include "failures/failure.h"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

TEST(Failure, OneLinkRendersTheSameInFullAndOuterText) {
    const Failure failure = fail("ARG_EXTRA");
    EXPECT_EQ(full_text(failure), "ARG_EXTRA");
    EXPECT_EQ(outer_text(failure), "ARG_EXTRA");
    EXPECT_TRUE(os_codes(failure).empty());
}

TEST(Failure, OsFailureHasOnlyTheSystemLink) {
    const Failure failure = fail_os(platform::OsError{2});
    const std::string expected = platform::os_error_message(2) + " (os error 2)";
    EXPECT_EQ(full_text(failure), expected);
    EXPECT_EQ(os_codes(failure), std::vector<std::int32_t>{2});
    EXPECT_FALSE(platform::os_error_message(2).empty());
    EXPECT_NE(platform::os_error_message(2).back(), '\n');
}

TEST(Failure, WrappingKeepsTheWholeChainBeneath) {
    const Failure inner = with_context(platform::OsError{2}, "ARCHIVE_OPEN");
    const Failure outer = with_context(inner, "PATCH_APPLY: 2024-01-01data.thor");
    const std::string os_text = platform::os_error_message(2) + " (os error 2)";
    EXPECT_EQ(error_chain(outer),
              (std::vector<std::string>{"PATCH_APPLY: 2024-01-01data.thor", "ARCHIVE_OPEN", os_text}));
    EXPECT_EQ(full_text(outer), "PATCH_APPLY: 2024-01-01data.thor: ARCHIVE_OPEN: " + os_text);
    EXPECT_EQ(outer_text(outer), "PATCH_APPLY: 2024-01-01data.thor");
    EXPECT_EQ(os_codes(outer), std::vector<std::int32_t>{2});
}

TEST(Failure, NegativeOsCodesAreKept) {
    const Failure failure = with_context(platform::OsError{-5}, "LOG_OPEN");
    EXPECT_EQ(os_codes(failure), std::vector<std::int32_t>{-5});
    EXPECT_NE(full_text(failure).find("(os error -5)"), std::string::npos);
}

}  // namespace
}  // namespace tarvo
