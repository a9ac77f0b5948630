/*
 * Checks how links and other reparse points are classified on Windows, and how Windows path forms
 * are taken apart. The fixture tests make a real junction, symbolic link or tagged folder, then
 * look at it through entry_metadata, which describes the entry itself, and in the link tests also
 * through followed_metadata, which describes what it leads to. Where the system cannot make such
 * an entry the test is skipped, not failed. The parent and absolute path tests work from literal
 * paths and create nothing.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include "platform/file_system.h"
#include "platform/text.h"
#include "reparse_points.h"
#include "support/client_folder.h"

namespace tarvo::test {

using namespace platform;

namespace {

class WindowsReparsePoints : public ::testing::Test {
protected:
    test::ClientFolder folder{test::ClientFolder::Contents::empty};
};

TEST_F(WindowsReparsePoints, JunctionsAreLinksUnlessFollowed) {
    folder.write("target/file.bin", "content");
    const std::string why = test::make_junction(folder.path("junction"), folder.path("target"));
    if (!why.empty()) GTEST_SKIP() << "this system cannot make a junction: " << why;
    EXPECT_EQ(entry_metadata(folder.path("junction")).value().kind, EntryKind::link);
    EXPECT_EQ(followed_metadata(folder.path("junction")).value().kind, EntryKind::directory);
    // Only the last part of a path is left unfollowed: a junction in the middle is still passed
    // through to reach the file.
    EXPECT_EQ(entry_metadata(folder.path("junction/file.bin")).value().kind, EntryKind::regular_file);

    // The removal must take away the junction without descending into it; otherwise
    // target/file.bin would be gone in the last check.
    ASSERT_TRUE(remove_folder_tree(folder.path("junction")));
    EXPECT_FALSE(folder.exists("junction"));
    EXPECT_EQ(folder.read("target/file.bin"), "content");
}

TEST_F(WindowsReparsePoints, SymbolicLinksAreLinks) {
    folder.write("target.bin", "content");
    // The flag lets an account without the symbolic link privilege make one when developer mode is
    // on.
    if (!CreateSymbolicLinkW(folder.path("link.bin").c_str(), folder.path("target.bin").c_str(),
                             SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
        GTEST_SKIP() << "this system cannot make a symbolic link: error " << GetLastError();
    const auto own = entry_metadata(folder.path("link.bin"));
    if (!own)
        GTEST_SKIP() << "this system reports a symbolic link as made but made none (error " << own.error().code << ")";
    EXPECT_EQ(own->kind, EntryKind::link);
    EXPECT_EQ(followed_metadata(folder.path("link.bin")).value().kind, EntryKind::regular_file);
}

TEST_F(WindowsReparsePoints, OtherReparseTagsAreReportedAsSuch) {
    folder.make_folder("tagged");
    // A Microsoft tag without the name-surrogate bit (a placeholder kind of file system filter).
    const std::string why = test::set_reparse_tag(folder.path("tagged"), 0x80000099);
    if (!why.empty()) GTEST_SKIP() << "this system cannot set a reparse tag without the name-surrogate bit: " << why;
    const auto metadata = entry_metadata(folder.path("tagged"));
    ASSERT_TRUE(metadata);
    // Without the name-surrogate bit the entry does not stand for another name, so it stays a
    // directory and only other_reparse_point tells it from a plain one.
    EXPECT_EQ(metadata->kind, EntryKind::directory);
    EXPECT_TRUE(metadata->other_reparse_point);
}

// A null parent means that no result is expected, which differs from an empty one: "a" has the
// empty path as its parent, while "" has none.
struct ParentCase {
    const wchar_t* path;
    const wchar_t* parent;  // nullptr: none
};

TEST(WindowsParentFolder, StopsAtVolumeShareAndPrefixRoots) {
    const ParentCase cases[] = {
        {L"\\\\?\\C:\\a\\b", L"\\\\?\\C:\\a"},
        {L"\\\\?\\C:\\a", L"\\\\?\\C:\\"},
        {L"\\\\?\\C:\\", nullptr},
        {L"\\\\?\\C:\\a\\b\\", L"\\\\?\\C:\\a"},
        {L"\\\\?\\UNC\\server\\share\\x", L"\\\\?\\UNC\\server\\share\\"},
        {L"\\\\?\\UNC\\server\\share\\", nullptr},
        {L"\\\\?\\Volume{0123}\\x", L"\\\\?\\Volume{0123}\\"},
        {L"\\\\server\\share\\x\\y", L"\\\\server\\share\\x"},
        {L"\\\\server\\share", nullptr},
        {L"C:\\a\\b", L"C:\\a"},
        {L"C:/a/b", L"C:/a"},
        {L"C:\\a", L"C:\\"},
        {L"C:\\", nullptr},
        {L"a\\b", L"a"},
        {L"a", L""},
        {L"", nullptr},
    };
    for (const ParentCase& c : cases) {
        const auto parent = parent_folder(std::filesystem::path(c.path));
        const std::string shown = path_to_text(c.path);
        if (c.parent == nullptr) {
            EXPECT_FALSE(parent) << shown;
        } else {
            ASSERT_TRUE(parent) << shown;
            // Comparing the native text makes the kind of separator count: C:/a/b must give C:/a
            // with its forward slash kept.
            EXPECT_EQ(parent->native(), std::wstring(c.parent)) << shown;
        }
    }
}

TEST(WindowsAbsolutePath, RootsWithTheirFolderOrTheExtendedFormAreAbsolute) {
    for (const wchar_t* path :
         {L"\\\\?\\C:\\x", L"\\\\?\\UNC\\s\\h", L"\\\\server\\share\\x", L"C:\\x", L"C:/x", L"C:\\"})
        EXPECT_TRUE(is_absolute_path(path)) << path_to_text(path);
    // C:x depends on the current folder of its drive and \x on the current drive, so neither is
    // absolute.
    for (const wchar_t* path : {L"C:x", L"\\x", L"x\\y", L""})
        EXPECT_FALSE(is_absolute_path(path)) << path_to_text(path);
}

TEST(WindowsCanonicalPath, UsesTheExtendedLengthForm) {
    const test::ClientFolder folder(test::ClientFolder::Contents::empty);
    EXPECT_TRUE(folder.root().native().starts_with(L"\\\\?\\")) << path_to_text(folder.root());
    const auto resolved = canonical_path(folder.root().native().substr(4));
    ASSERT_TRUE(resolved);
    EXPECT_EQ(*resolved, folder.root());
}

}  // namespace
}  // namespace tarvo::test
