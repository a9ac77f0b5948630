/*
 * Checks that write_file_atomic either puts the whole new content in place or leaves the target as
 * it was, with no temporary file behind in either case. Each test gets a fresh, empty folder from
 * the fixture, so listing it afterwards reveals leftovers by name or by count.
 */
#include "file_safety/atomic_write.h"

#include <gtest/gtest.h>

#include "link_maker.h"
#include "platform/file_system.h"
#include "platform/text.h"
#include "support/client_folder.h"

namespace tarvo::test {
namespace {

std::vector<std::filesystem::path> entries_of(const std::filesystem::path& folder) {
    return platform::list_folder(folder).value();
}

class AtomicWrite : public ::testing::Test {
protected:
    test::ClientFolder folder{test::ClientFolder::Contents::empty};
};

TEST_F(AtomicWrite, CreatesMissingFoldersAndLeavesNoTemporaryFile) {
    ASSERT_TRUE(write_file_atomic(folder.path("a/b/c/journal.json"), "{\"status\":\"applying\"}"));
    EXPECT_EQ(folder.read("a/b/c/journal.json"), "{\"status\":\"applying\"}");
    EXPECT_EQ(entries_of(folder.path("a/b/c")), std::vector<std::filesystem::path>{"journal.json"});
}

TEST_F(AtomicWrite, ReplacesExistingContentWholeIncludingWithNothing) {
    folder.write("state.json", "a much longer previous content");
    ASSERT_TRUE(write_file_atomic(folder.path("state.json"), "short"));
    EXPECT_EQ(folder.read("state.json"), "short");
    ASSERT_TRUE(write_file_atomic(folder.path("state.json"), ""));
    EXPECT_EQ(folder.read("state.json"), "");
    // The overload for bytes takes an empty span as valid input and creates a file of size zero.
    ASSERT_TRUE(write_file_atomic(folder.path("empty.bin"), std::span<const std::byte>()));
    EXPECT_EQ(platform::entry_metadata(folder.path("empty.bin")).value().size, 0u);
    // Only state.json and empty.bin may be there; a third entry would be a temporary file left by
    // one of the three writes.
    EXPECT_EQ(entries_of(folder.root()).size(), 2u);
}

TEST_F(AtomicWrite, ATargetWithoutParentFails) {
    // Climbs until a folder has no parent, which gives the file system root on any platform
    // without naming it.
    std::filesystem::path root = folder.root();
    while (auto parent = platform::parent_folder(root)) root = *parent;
    const auto written = write_file_atomic(root, "x");
    ASSERT_FALSE(written);
    EXPECT_EQ(full_text(written.error()), "WRITE_PARENT");
}

TEST_F(AtomicWrite, AParentThatIsAFileIsAPlainSystemError) {
    folder.write("plain", "x");
    const auto written = write_file_atomic(folder.path("plain/below/file.bin"), "x");
    ASSERT_FALSE(written);
    // One link means the system error comes through without a code around it, unlike the failed
    // rename, which is reported beneath WRITE_REPLACE.
    EXPECT_EQ(written.error().links().size(), 1u) << full_text(written.error());
    EXPECT_EQ(os_codes(written.error()).size(), 1u);
    EXPECT_EQ(folder.read("plain"), "x");
}

TEST_F(AtomicWrite, AFailedRenameLeavesTheTargetAndNoTemporaryFile) {
    // The target is a folder with a file in it, which a rename cannot replace. The write thus gets
    // as far as its last step, and its temporary file has to be removed again.
    folder.write("target/inside", "kept");
    const auto written = write_file_atomic(folder.path("target"), "new");
    ASSERT_FALSE(written);
    EXPECT_EQ(outer_text(written.error()), "WRITE_REPLACE");
    EXPECT_EQ(os_codes(written.error()).size(), 1u);
    EXPECT_EQ(folder.read("target/inside"), "kept");
    EXPECT_EQ(entries_of(folder.root()), std::vector<std::filesystem::path>{"target"});
}

TEST_F(AtomicWrite, ATargetBelowALinkIsRefusedBeforeAnythingIsCreated) {
    const test::ClientFolder outside(test::ClientFolder::Contents::empty);
    const std::string why = test::make_folder_link(folder.path("linked"), outside.root());
    if (!why.empty()) GTEST_SKIP() << "no folder link can be made here: " << why;
    const auto written = write_file_atomic(folder.path("linked/new/file.bin"), "x");
    ASSERT_FALSE(written);
    EXPECT_EQ(full_text(written.error()), "PATH_LINK");
    // Neither the folder new nor a temporary file has appeared behind the link, so the check comes
    // before the first change on disk.
    EXPECT_TRUE(entries_of(outside.root()).empty());
}

}  // namespace
}  // namespace tarvo::test
