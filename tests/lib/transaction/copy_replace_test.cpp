/*
 * Copies files over targets in a real folder and checks the returned handle, the target's content
 * and what else is left in the folder. Failures are told apart by their chain: a plain system
 * error, COPY_REPLACE, or PATH_LINK. The third argument, a place to retire an old executable to,
 * is empty except in the test of folders in the way.
 */
#include "transaction/commit/copy_replace.h"

#include <gtest/gtest.h>

#include <string>

#include "folder_fixture.h"
#include "link_maker.h"

namespace tarvo::test {
namespace {

// Bigger than several copy buffers, with a tail shorter than one.
std::string sample_bytes(std::size_t size) {
    std::string bytes(size, '\0');
    // The values start 7, 138, 18 and repeat every 251 bytes. As 8192 is not a multiple of 251,
    // neighbouring blocks of that size differ, and a block written twice or out of order changes
    // the content.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + 7) % 251);
    return bytes;
}

TEST(RetirableExecutables, AreComparedIgnoringAsciiCaseOnly) {
    for (const char* name :
         {"kelmon.exe", "KELMON.EXE", "autopatch tarvo.exe", "TARVO RPG.exe", "tarvo launcher updater.EXE"})
        EXPECT_TRUE(is_retirable_executable(name)) << name;
    // The whole name must match: one letter short, a space at the end, a folder in front or an
    // underscore for the space is enough to be refused.
    for (const char* name : {"kelmon.ex", "kelmon.exe ", "data/kelmon.exe", "TARVO_RPG.exe", "Daradav Tarvo.exe", ""})
        EXPECT_FALSE(is_retirable_executable(name)) << name;
}

class CopyFileReplaceTest : public GameFolderTest {};

TEST_F(CopyFileReplaceTest, ReplacesTheDestinationAndReturnsItOpen) {
    // 3 * 8192 + 17 is 24593 bytes, so the last read returns a short block of 17.
    const std::string bytes = sample_bytes(3 * 8192 + 17);
    const auto source = game_.write("source.bin", bytes);
    game_.write("sub/target.bin", "old content");
    auto published = copy_file_replace(source, game_.path("sub/target.bin"), std::nullopt);
    ASSERT_TRUE(published.has_value()) << full_text(published.error());
    EXPECT_TRUE(published->is_open());
    EXPECT_EQ(published->size().value_or(0), bytes.size()) << "the handle is the published file";
    EXPECT_EQ(game_.read("sub/target.bin"), bytes);
    // The target is alone in its folder, so the copy has left no temporary file next to it.
    EXPECT_EQ(folder_names(game_.path("sub")), std::vector<std::string>{"target.bin"});
}

TEST_F(CopyFileReplaceTest, CreatesMissingFoldersAndCopiesEmptyFiles) {
    const auto source = game_.write("empty", "");
    auto published = copy_file_replace(source, game_.path("a/b/c/new.txt"), std::nullopt);
    ASSERT_TRUE(published.has_value()) << full_text(published.error());
    // Checked apart from the content, because an empty text alone would be weak proof that the
    // file was created.
    EXPECT_TRUE(game_.exists("a/b/c/new.txt"));
    EXPECT_EQ(game_.read("a/b/c/new.txt"), "");
}

TEST_F(CopyFileReplaceTest, AMissingSourceIsAPlainSystemErrorAndLeavesNoTemporaryFile) {
    game_.write("dir/target.bin", "old");
    auto published = copy_file_replace(game_.path("missing"), game_.path("dir/target.bin"), std::nullopt);
    ASSERT_FALSE(published.has_value());
    // A single link means that the system's error comes back as it is, without a COPY_REPLACE
    // around it.
    EXPECT_EQ(published.error().links().size(), 1u) << full_text(published.error());
    EXPECT_EQ(os_codes(published.error()).size(), 1u);
    EXPECT_EQ(game_.read("dir/target.bin"), "old");
    EXPECT_EQ(folder_names(game_.path("dir")), std::vector<std::string>{"target.bin"});
}

TEST_F(CopyFileReplaceTest, AFolderInTheWayIsNotRetiredEvenUnderAnExecutablesName) {
    const auto source = game_.write("source.bin", "new");
    for (const char* name : {"folder", "kelmon.exe"}) {
        // Frees the name first, so that a folder can take it.
        game_.remove(name);
        game_.make_folder(std::string(name) + "/inside");
        // "kelmon.exe" is a retirable name and a place to retire to is given, so only the fact
        // that it is a folder keeps it from being moved.
        auto published = copy_file_replace(source, game_.path(name), game_.path("retired/0"));
        ASSERT_FALSE(published.has_value()) << name;
        EXPECT_EQ(outer_text(published.error()), "COPY_REPLACE") << name;
        EXPECT_EQ(os_codes(published.error()).size(), 1u);
        EXPECT_TRUE(std::filesystem::is_directory(game_.path(std::string(name) + "/inside")));
        EXPECT_FALSE(game_.exists("retired/0"));
    }
    EXPECT_EQ(folder_names(game_.root()), (std::vector<std::string>{"DATA.INI", "folder", "kelmon.exe", "source.bin"}))
        << "no temporary file is left behind";
}

TEST_F(CopyFileReplaceTest, RefusesADestinationBehindALink) {
    game_.make_folder("real");
    if (const auto why = make_folder_link(game_.path("linked"), game_.path("real")); !why.empty())
        GTEST_SKIP() << "this system cannot create a folder link here: " << why;
    const auto source = game_.write("source.bin", "new");
    auto published = copy_file_replace(source, game_.path("linked/file"), std::nullopt);
    ASSERT_FALSE(published.has_value());
    EXPECT_EQ(outer_text(published.error()), "PATH_LINK");
    // The link is refused before any write, so not even a temporary file reaches the folder behind
    // it.
    EXPECT_TRUE(folder_names(game_.path("real")).empty());
}

}  // namespace
}  // namespace tarvo::test
