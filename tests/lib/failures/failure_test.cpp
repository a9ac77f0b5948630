/*
 * Checks how a failure is built up as a chain of links and read back. The functions fail and
 * fail_os start a chain, and with_context puts a new outermost link on top of an existing one. The
 * readers then take different parts: full_text joins all links with a colon, outer_text and
 * outer_code look at the outermost one, and os_codes and os_sites collect from the system links.
 */
#include "failures/failure.h"

#include <gtest/gtest.h>

namespace tarvo::test {
namespace {

TEST(Failure, OneLinkRendersTheSameInFullAndOuterText) {
    const Failure failure = fail<FailureCode::ArgExtra>();
    EXPECT_EQ(full_text(failure), "ARG_EXTRA");
    EXPECT_EQ(outer_text(failure), "ARG_EXTRA");
    EXPECT_TRUE(os_codes(failure).empty());
}

TEST(Failure, OsFailureHasOnlyTheSystemLink) {
    const Failure failure = fail_os(platform::OsError{2});
    const std::string expected = platform::os_error_message(2) + " (os error 2)";
    EXPECT_EQ(full_text(failure), expected);
    EXPECT_EQ(os_codes(failure), std::vector<std::int32_t>{2});
    EXPECT_EQ(outer_code(failure), std::nullopt);
    EXPECT_FALSE(platform::os_error_message(2).empty());
    // Link texts are joined into one line, so a line break at the end of the system's message
    // would split it.
    EXPECT_NE(platform::os_error_message(2).back(), '\n');
}

TEST(Failure, WrappingKeepsTheWholeChainBeneath) {
    const Failure inner = with_context<FailureCode::ArchiveOpen>(platform::OsError{2});
    const Failure outer = with_context<FailureCode::PatchApply>(inner, "2024-01-01data.thor");
    const std::string os_text = platform::os_error_message(2) + " (os error 2)";
    // The newest context comes first: PATCH_APPLY was added last and leads, ARCHIVE_OPEN follows,
    // and the system error that started it all is at the end. The argument belongs to the link it
    // was given to.
    EXPECT_EQ(error_chain(outer),
              (std::vector<std::string>{"PATCH_APPLY: 2024-01-01data.thor", "ARCHIVE_OPEN", os_text}));
    EXPECT_EQ(full_text(outer), "PATCH_APPLY: 2024-01-01data.thor: ARCHIVE_OPEN: " + os_text);
    EXPECT_EQ(outer_text(outer), "PATCH_APPLY: 2024-01-01data.thor");
    EXPECT_EQ(os_codes(outer), std::vector<std::int32_t>{2});
}

TEST(Failure, NegativeOsCodesAreKept) {
    const Failure failure = with_context<FailureCode::LogOpen>(platform::OsError{-5});
    EXPECT_EQ(os_codes(failure), std::vector<std::int32_t>{-5});
    EXPECT_NE(full_text(failure).find("(os error -5)"), std::string::npos);
}

// Callers tell failures apart by code: only the outermost link counts, and a component's message
// that happens to read like a code is not one.
TEST(Failure, OuterCodeIsTheCodeOfTheOutermostLinkOnly) {
    EXPECT_EQ(outer_code(fail<FailureCode::StateDivergent>()), FailureCode::StateDivergent);
    EXPECT_EQ(outer_code(with_context<FailureCode::PatchApply>(fail<FailureCode::StateDivergent>(), "a.thor")),
              FailureCode::PatchApply);
    // A link made from free text has no code, even when the text starts with the identifier of a
    // real one. Only the template form of fail sets a code.
    EXPECT_EQ(outer_code(fail("STATE_DIVERGENT: historicos diferentes; indique o launcher utilizado")), std::nullopt);
    EXPECT_EQ(outer_code(with_context<FailureCode::HttpClient>(fail("no TLS"))), FailureCode::HttpClient);
}

// Where each system error happened rides along with its link, in chain order, and changes no text.
TEST(Failure, OsSitesFollowTheOsLinksInChainOrder) {
    const platform::OsError renamed{5, platform::os_operation::rename, "game/data/a.txt"};
    const platform::OsError listed{2, platform::os_operation::list_processes};
    // The error in renamed is wrapped around listed, so its 5 and its site come first although
    // listed happened to start the chain. An error without a path gives an empty path in its site.
    const Failure failure =
        with_context<FailureCode::PatchApply>(with_context(fail_os(listed), os_error_link(renamed)), "a.thor");
    EXPECT_EQ(os_sites(failure), (std::vector<OsSite>{{"rename", "game/data/a.txt"}, {"list_processes", {}}}));
    EXPECT_EQ(os_codes(failure), (std::vector<std::int32_t>{5, 2}));
    EXPECT_EQ(full_text(failure), "PATCH_APPLY: a.thor: " + os_error_link(platform::OsError{5}).text + ": " +
                                      os_error_link(platform::OsError{2}).text);
    EXPECT_TRUE(os_sites(fail<FailureCode::ArgExtra>()).empty());
}

}  // namespace
}  // namespace tarvo::test
