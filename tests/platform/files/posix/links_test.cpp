/*
 * Checks how the file layer treats symbolic links, and how it splits and classifies POSIX paths.
 * The link tests share one layout, a real folder with a file and three links beside it, and check
 * whether a call acts on the link or on what it points to. The path tests pass plain strings and
 * need no files.
 */
#include <gtest/gtest.h>

#include "platform/file_errors.h"
#include "platform/file_system.h"
#include "support/client_folder.h"

namespace tarvo::test {

using namespace platform;

namespace {

class PosixLinks : public ::testing::Test {
protected:
    void SetUp() override {
        folder.write("target/file.bin", "content");
        std::filesystem::create_symlink(folder.path("target/file.bin"), folder.path("file_link"));
        std::filesystem::create_directory_symlink(folder.path("target"), folder.path("folder_link"));
        // A symbolic link can be created without its target, which gives a link that exists but
        // leads nowhere.
        std::filesystem::create_symlink(folder.path("absent"), folder.path("dangling"));
    }
    test::ClientFolder folder{test::ClientFolder::Contents::empty};
};

TEST_F(PosixLinks, LinksAreReportedAsLinksUnlessFollowed) {
    for (const char* link : {"file_link", "folder_link", "dangling"}) {
        const auto own = entry_metadata(folder.path(link));
        ASSERT_TRUE(own) << link;
        EXPECT_EQ(own->kind, EntryKind::link) << link;
    }
    EXPECT_EQ(followed_metadata(folder.path("file_link"))->kind, EntryKind::regular_file);
    EXPECT_EQ(followed_metadata(folder.path("folder_link"))->kind, EntryKind::directory);
    const auto dangling = followed_metadata(folder.path("dangling"));
    ASSERT_FALSE(dangling);
    EXPECT_TRUE(is_not_found(dangling.error()));
    // Only the last part of the path is left unfollowed. A link in the middle is passed through,
    // so the file behind it is reported.
    EXPECT_EQ(entry_metadata(folder.path("folder_link/file.bin"))->kind, EntryKind::regular_file);
}

TEST_F(PosixLinks, CanonicalPathResolvesLinksAndDotDot) {
    EXPECT_EQ(canonical_path(folder.path("folder_link/file.bin")).value(), folder.path("target/file.bin"));
    // The ".." leads back to the root folder, and "folder_link" then resolves to "target".
    EXPECT_EQ(canonical_path(folder.path("target/../folder_link")).value(), folder.path("target"));
}

TEST_F(PosixLinks, TreeRemovalRemovesLinksWithoutFollowingThem) {
    folder.make_folder("tree");
    std::filesystem::create_directory_symlink(folder.path("target"), folder.path("tree/inner_link"));
    ASSERT_TRUE(remove_folder_tree(folder.path("tree")));
    // Here the link itself is the path to remove: the link goes, and the folder behind it keeps
    // its file.
    ASSERT_TRUE(remove_folder_tree(folder.path("folder_link")));
    EXPECT_FALSE(folder.exists("tree"));
    EXPECT_FALSE(folder.exists("folder_link"));
    EXPECT_EQ(folder.read("target/file.bin"), "content");
}

struct ParentCase {
    const char* path;
    const char* parent;  // nullptr: none
};

TEST(PosixParentFolder, FollowsThePathUpToTheRoot) {
    const ParentCase cases[] = {
        {"/a/b", "/a"}, {"/a", "/"},   {"/", nullptr}, {"a/b", "a"},
        {"a", ""},      {"", nullptr}, {"a/b/", "a"},  {"//", nullptr},
    };
    for (const ParentCase& c : cases) {
        const auto parent = parent_folder(c.path);
        // An empty parent differs from none: "a" gives an empty path, while "" and "/" give no
        // value. A trailing slash adds no level, so "a/b/" gives "a".
        if (c.parent == nullptr) {
            EXPECT_FALSE(parent) << c.path;
        } else {
            ASSERT_TRUE(parent) << c.path;
            EXPECT_EQ(*parent, std::filesystem::path(c.parent)) << c.path;
        }
    }
}

TEST(PosixAbsolutePath, OnlyALeadingSlashMakesAPathAbsolute) {
    EXPECT_TRUE(is_absolute_path("/"));
    EXPECT_TRUE(is_absolute_path("/a/b"));
    EXPECT_FALSE(is_absolute_path("a/b"));
    EXPECT_FALSE(is_absolute_path(""));
    // A backslash is an ordinary character in a POSIX path, so this Windows form counts as
    // relative.
    EXPECT_FALSE(is_absolute_path("\\\\?\\C:\\x"));
}

}  // namespace
}  // namespace tarvo::test
