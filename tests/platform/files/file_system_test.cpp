/*
 * Runs the functions that query, rename, create, remove, list and copy entries on disk against
 * real files. Each test lays out its own entries through the fixture's folder, makes its calls,
 * then checks the returned value or error and often what is left on disk. Several tests reuse the
 * entries that earlier steps left behind, so the order of steps within a test matters. Expected
 * failures are sorted with is_not_found and is_already_exists, which keeps system error numbers
 * out of the tests.
 */
#include "platform/file_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/file.h"
#include "platform/file_errors.h"
#include "support/client_folder.h"

namespace tarvo::test {

using namespace platform;

namespace {

// googletest builds a new fixture object for each test, so no test sees entries left by another.
class FileSystemTest : public ::testing::Test {
protected:
    test::ClientFolder folder{test::ClientFolder::Contents::empty};
};

TEST_F(FileSystemTest, MetadataTellsFilesFromFoldersAndMissingEntries) {
    folder.write("file.bin", "12345");
    folder.make_folder("sub");
    const auto file = entry_metadata(folder.path("file.bin"));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->kind, EntryKind::regular_file);
    EXPECT_EQ(file->size, 5u);
    EXPECT_FALSE(file->read_only);
    EXPECT_FALSE(file->other_reparse_point);
    EXPECT_EQ(entry_metadata(folder.path("sub"))->kind, EntryKind::directory);
    EXPECT_EQ(followed_metadata(folder.path("file.bin"))->kind, EntryKind::regular_file);

    // The last path goes through a regular file. POSIX systems report that with a different error
    // (ENOTDIR) than a missing name (ENOENT), and is_not_found must accept both.
    for (const char* missing : {"absent", "absent/below", "file.bin/below"}) {
        const auto metadata = entry_metadata(folder.path(missing));
        ASSERT_FALSE(metadata) << missing;
        EXPECT_TRUE(is_not_found(metadata.error())) << missing;
        EXPECT_FALSE(followed_metadata(folder.path(missing))) << missing;
    }
}

TEST_F(FileSystemTest, ExactNameMetadataRefusesTheNameInOtherLetterCase) {
    folder.write("Stored Name.dat", "12345");
    const auto exact = entry_metadata_exact_name(folder.path("Stored Name.dat"));
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->size, 5u);
    // A file system that ignores letter case opens these too; none of them is the stored name.
    for (const char* other : {"stored name.dat", "STORED NAME.DAT", "Stored Name.DAT", "absent"}) {
        const auto metadata = entry_metadata_exact_name(folder.path(other));
        ASSERT_FALSE(metadata) << other;
        // A name in the wrong letter case gives the same kind of error as "absent", which no entry
        // has in any case.
        EXPECT_TRUE(is_not_found(metadata.error())) << other;
    }
}

TEST_F(FileSystemTest, ReadOnlyAttributeIsReportedAndCleared) {
    const auto path = folder.write("locked.bin", "x");
    std::filesystem::permissions(path, std::filesystem::perms::owner_write, std::filesystem::perm_options::remove);
    EXPECT_TRUE(entry_metadata(path)->read_only);
    // The file is still read-only here, so setting the temporary attribute must work on such a
    // file too.
    ASSERT_TRUE(set_temporary_attribute(path));
    ASSERT_TRUE(set_normal_attributes(path));
    EXPECT_FALSE(entry_metadata(path)->read_only);
    // Opening for writing shows that the file itself became writable again, not just that the
    // metadata says so.
    EXPECT_TRUE(File::open_read_write(path));
}

TEST_F(FileSystemTest, RenamesReplaceOrRefuseExistingTargets) {
    folder.write("a", "A");
    folder.write("b", "B");
    folder.write("c", "C");
    // The refusal must leave both sides alone: "b" keeps "B", and "a" must survive because the
    // next rename starts from it.
    const auto refused = rename_no_replace(folder.path("a"), folder.path("b"));
    ASSERT_FALSE(refused);
    EXPECT_TRUE(is_already_exists(refused.error()));
    EXPECT_EQ(folder.read("b"), "B");

    ASSERT_TRUE(rename_replace(folder.path("a"), folder.path("b")));
    EXPECT_FALSE(folder.exists("a"));
    EXPECT_EQ(folder.read("b"), "A");

    ASSERT_TRUE(rename_no_replace(folder.path("c"), folder.path("d")));
    EXPECT_EQ(folder.read("d"), "C");
    // "c" became "d" just above, so the source is missing, and being allowed to replace a target
    // does not help.
    EXPECT_FALSE(rename_replace(folder.path("c"), folder.path("e")));
}

TEST_F(FileSystemTest, DeletesFiles) {
    folder.write("gone.bin", "x");
    ASSERT_TRUE(delete_file(folder.path("gone.bin")));
    EXPECT_FALSE(folder.exists("gone.bin"));
    const auto again = delete_file(folder.path("gone.bin"));
    ASSERT_FALSE(again);
    EXPECT_TRUE(is_not_found(again.error()));
}

TEST_F(FileSystemTest, CreatesAndRemovesFolders) {
    ASSERT_TRUE(create_folder(folder.path("one")));
    const auto again = create_folder(folder.path("one"));
    ASSERT_FALSE(again);
    EXPECT_TRUE(is_already_exists(again.error()));
    // create_folder makes a single level, so a missing parent is an error. The chain of parents is
    // the work of create_folders.
    EXPECT_FALSE(create_folder(folder.path("missing/child")));

    ASSERT_TRUE(create_folders(folder.path("deep/er/still")));
    // Asking again for an existing tree succeeds, while create_folder reports an existing folder
    // as an error.
    ASSERT_TRUE(create_folders(folder.path("deep/er/still")));
    EXPECT_EQ(entry_metadata(folder.path("deep/er/still"))->kind, EntryKind::directory);
    folder.write("plain", "x");
    // An existing entry counts as success only if it is a folder. A regular file fails both as the
    // last part of the path and as a parent.
    EXPECT_FALSE(create_folders(folder.path("plain")));
    EXPECT_FALSE(create_folders(folder.path("plain/below")));

    // "deep" still holds "er", so removing it must fail rather than take the content along.
    // "still" is empty and can go.
    EXPECT_FALSE(remove_folder(folder.path("deep")));
    ASSERT_TRUE(remove_folder(folder.path("deep/er/still")));
    EXPECT_FALSE(folder.exists("deep/er/still"));
}

TEST_F(FileSystemTest, RemovesWholeTreesIncludingReadOnlyFiles) {
    folder.write("tree/a.bin", "a");
    folder.write("tree/sub/b.bin", "b");
    folder.make_folder("tree/sub/empty");
    const auto locked = folder.write("tree/sub/locked.bin", "c");
    // On Windows the read-only attribute blocks deleting the file itself, so a tree removal has to
    // deal with it before it can empty the folder.
    std::filesystem::permissions(locked, std::filesystem::perms::owner_write, std::filesystem::perm_options::remove);
    ASSERT_TRUE(remove_folder_tree(folder.path("tree")));
    EXPECT_FALSE(folder.exists("tree"));
    // A tree that is already gone is an error, not a silent success.
    EXPECT_FALSE(remove_folder_tree(folder.path("tree")));
}

TEST_F(FileSystemTest, ListsFolderEntryNames) {
    folder.write("list/one", "1");
    folder.write("list/two", "2");
    folder.make_folder("list/three");
    auto names = list_folder(folder.path("list"));
    ASSERT_TRUE(names);
    // The system lists entries in no fixed order, so the names are sorted before comparing: "one",
    // then "three", then "two".
    std::sort(names->begin(), names->end());
    EXPECT_EQ(*names, (std::vector<std::filesystem::path>{"one", "three", "two"}));
    // An empty folder gives an empty list, which callers can tell from the error for a missing
    // folder.
    EXPECT_TRUE(list_folder(folder.make_folder("empty"))->empty());
    const auto missing = list_folder(folder.path("absent"));
    ASSERT_FALSE(missing);
    EXPECT_TRUE(is_not_found(missing.error()));
}

TEST_F(FileSystemTest, CanonicalPathNeedsAnExistingPath) {
    folder.make_folder("x/y");
    // This holds only if the scratch folder's own path is already canonical, with no link in it.
    EXPECT_EQ(canonical_path(folder.path("x/y")).value(), folder.path("x/y"));
    EXPECT_EQ(canonical_path(folder.root()).value(), folder.root());
    EXPECT_FALSE(canonical_path(folder.path("absent")));
}

TEST_F(FileSystemTest, CopiesFilesOverExistingTargets) {
    std::string big(300'000, '\0');
    // The pattern repeats every 251 bytes, so a piece copied to the wrong place shows up unless it
    // is shifted by a multiple of 251. Byte 9, for example, is 279 % 251 = 28.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 % 251);
    folder.write("source.bin", big);
    folder.write("target.bin", "old and longer than nothing");
    ASSERT_TRUE(copy_file_over(folder.path("source.bin"), folder.path("target.bin")));
    EXPECT_EQ(folder.read("target.bin"), big);
    ASSERT_TRUE(copy_file_over(folder.path("source.bin"), folder.path("fresh.bin")));
    EXPECT_EQ(folder.read("fresh.bin"), big);

    folder.write("empty.bin", "");
    // The target holds 300,000 bytes by now and the source has none, so the copy must cut the
    // target's length even though it has nothing to write.
    ASSERT_TRUE(copy_file_over(folder.path("empty.bin"), folder.path("target.bin")));
    EXPECT_EQ(folder.read("target.bin"), "");

    const auto missing = copy_file_over(folder.path("absent.bin"), folder.path("target.bin"));
    ASSERT_FALSE(missing);
    EXPECT_TRUE(is_not_found(missing.error()));
}

// The run holds the game's executables open for writing while it backs them up, and a target may
// be held open by another program that shares it fully. Neither may stop the copy, and a longer
// target must not keep its tail.
TEST_F(FileSystemTest, CopiesFilesThatOtherHandlesHoldOpen) {
    std::string content(150'000, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 17 % 253);
    folder.write("held.bin", content);
    // The target is 50,000 bytes longer than the source, so a tail that was not cut off would show
    // as trailing 'x' bytes.
    folder.write("target.bin", std::string(200'000, 'x'));
    // Both holds live until the end of the test, so the handles stay open during the copy and the
    // final read.
    const auto source_hold = File::open_excluding_writers(folder.path("held.bin"));
    ASSERT_TRUE(source_hold);
    const auto target_hold = File::open_read(folder.path("target.bin"));
    ASSERT_TRUE(target_hold);

    const auto copied = copy_file_over(folder.path("held.bin"), folder.path("target.bin"));
    ASSERT_TRUE(copied) << "os error " << copied.error().code;
    EXPECT_EQ(folder.read("target.bin"), content);
}

TEST_F(FileSystemTest, CopyOntoItselfFailsAndKeepsTheFile) {
    folder.write("self.bin", "precious");
    // Source and target are one file, so emptying the target first would destroy the source. The
    // failure has to come before anything is changed.
    EXPECT_FALSE(copy_file_over(folder.path("self.bin"), folder.path("self.bin")));
    EXPECT_EQ(folder.read("self.bin"), "precious");
}

}  // namespace
}  // namespace tarvo::test
