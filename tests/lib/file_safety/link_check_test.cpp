/*
 * Checks that ensure_no_links passes plain and missing paths and refuses a path that meets a link
 * or another reparse point on its way. The functions from link_maker.h return an empty text on
 * success; a non-empty text skips the test with that reason, as not every system lets a test make
 * links. Refusals are told apart by their text: PATH_LINK, PATH_REPARSE or PATH_METADATA.
 */
#include "file_safety/link_check.h"

#include <gtest/gtest.h>

#include <string>

#include "link_maker.h"
#include "support/client_folder.h"

namespace tarvo::test {
namespace {

class LinkCheck : public ::testing::Test {
protected:
    test::ClientFolder folder;
    test::ClientFolder outside{test::ClientFolder::Contents::empty};
};

TEST_F(LinkCheck, PlainAndMissingPathsPass) {
    folder.write("data/file.bin", "x");
    for (const char* relative : {"", "kelmon.exe", "data", "data/file.bin", "missing", "missing/deeper/file.bin"})
        EXPECT_TRUE(ensure_no_links(folder.path(relative))) << relative;
}

TEST_F(LinkCheck, ALinkAnywhereOnThePathIsRefused) {
    const std::string why = test::make_folder_link(folder.path("linked"), outside.root());
    if (!why.empty()) GTEST_SKIP() << "no folder link can be made here: " << why;
    outside.write("sub/file.bin", "x");
    // The link stands last and also above existing and missing entries. Looking at the last
    // component alone would follow the link and take linked/sub for a plain folder.
    for (const char* relative : {"linked", "linked/sub", "linked/sub/file.bin", "linked/missing/file.bin"}) {
        const auto checked = ensure_no_links(folder.path(relative));
        ASSERT_FALSE(checked) << relative;
        EXPECT_EQ(full_text(checked.error()), "PATH_LINK") << relative;
    }
}

TEST_F(LinkCheck, FileLinksAndDanglingLinksAreRefused) {
    std::string why = test::make_file_link(folder.path("file_link"), folder.path("kelmon.exe"));
    if (!why.empty()) GTEST_SKIP() << "no file link can be made here: " << why;
    // The target is absent, so a check that followed the link would get "not found" and pass the
    // path as missing.
    why = test::make_file_link(folder.path("dangling"), folder.path("absent"));
    if (!why.empty()) GTEST_SKIP() << "no dangling link can be made here: " << why;
    for (const char* relative : {"file_link", "dangling"}) {
        const auto checked = ensure_no_links(folder.path(relative));
        ASSERT_FALSE(checked) << relative;
        EXPECT_EQ(full_text(checked.error()), "PATH_LINK") << relative;
    }
}

TEST_F(LinkCheck, OtherReparsePointsAreRefused) {
    folder.make_folder("tagged");
    const std::string why = test::make_other_reparse_point(folder.path("tagged"));
    if (!why.empty()) GTEST_SKIP() << "no other reparse point can be made here: " << why;
    const auto checked = ensure_no_links(folder.path("tagged/file.bin"));
    ASSERT_FALSE(checked);
    EXPECT_EQ(full_text(checked.error()), "PATH_REPARSE: junction nao permitido");
}

TEST_F(LinkCheck, QueryFailuresOtherThanNotFoundAreReported) {
    // Missing entries pass, so the query has to fail for another reason here; the one OS code
    // shows that the system's error is kept beneath the outer text.
    const auto checked = ensure_no_links(test::unqueryable_path(folder.root()));
    ASSERT_FALSE(checked);
    EXPECT_EQ(outer_text(checked.error()), "PATH_METADATA");
    EXPECT_EQ(os_codes(checked.error()).size(), 1u);
}

}  // namespace
}  // namespace tarvo::test
