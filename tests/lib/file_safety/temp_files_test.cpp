/*
 * Exercises the life of temporary files and folders: a random name is drawn, the entry is created
 * under it, and it is deleted when its owner goes out of scope unless it was persisted or kept.
 * Most tests therefore save the path first, end the owner's scope and then look at the disk. The
 * name generator is shared state that seed_temp_names resets, which lets one test predict the
 * names to come. The retry loop is also driven directly, with callbacks that fail on purpose.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <regex>
#include <string>

#include "file_safety/temp_dir.h"
#include "file_safety/temp_file.h"
#include "file_safety/temp_name.h"
#include "platform/file_errors.h"
#include "platform/file_system.h"
#include "platform/text.h"
#include "support/client_folder.h"

namespace tarvo::test {
namespace {

std::string name_of(const std::filesystem::path& path) { return platform::path_to_text(path.filename()); }

std::vector<std::string> names_in(const std::filesystem::path& folder) {
    const auto listed = platform::list_folder(folder);
    std::vector<std::string> names;
    for (const auto& name : listed.value()) names.push_back(platform::path_to_text(name));
    // The order of a folder listing is not fixed, so it is sorted before being compared with a
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

class TempFiles : public ::testing::Test {
protected:
    test::ClientFolder folder{test::ClientFolder::Contents::empty};
};

TEST_F(TempFiles, TempFileIsCreatedWithARandomNameAndDeletedOnDrop) {
    // Declared outside the scope so that the disk can be checked after the owner is gone.
    std::filesystem::path path;
    {
        auto temp = TempFile::create_in(folder.root());
        ASSERT_TRUE(temp) << full_text(temp.error());
        path = temp->path();
        EXPECT_EQ(path.parent_path(), folder.root());
        EXPECT_TRUE(std::regex_match(name_of(path), std::regex(R"(\.tmp[A-Za-z0-9]{6})"))) << name_of(path);
        ASSERT_TRUE(temp->write_all(std::string_view("partial")));
        ASSERT_TRUE(temp->flush());
        EXPECT_EQ(platform::entry_metadata(path).value().size, 7u);
        // The file stays under the same path when its owner is moved. Both objects end with this
        // scope, and the file must be gone after it.
        TempFile moved = std::move(*temp);
        EXPECT_EQ(moved.path(), path);
    }
    EXPECT_FALSE(platform::entry_metadata(path));
    EXPECT_TRUE(names_in(folder.root()).empty());
}

TEST_F(TempFiles, TempFileInAMissingFolderNamesThePathTried) {
    const auto temp = TempFile::create_in(folder.path("missing"));
    ASSERT_FALSE(temp);
    const std::string text = full_text(temp.error());
    const std::string expected_start = platform::path_to_text(folder.path("missing"));
    // The random end of the name is unknown, so only the part up to the folder is compared.
    EXPECT_NE(text.find(" at path " + expected_start), std::string::npos) << text;
    ASSERT_EQ(os_codes(temp.error()).size(), 1u);
    EXPECT_TRUE(platform::is_not_found(platform::OsError{os_codes(temp.error())[0]}));
}

TEST_F(TempFiles, RelativeFoldersAreTakenFromTheCurrentFolder) {
    folder.make_folder("sub");
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder.root());
    auto temp = TempFile::create_in("sub");
    auto dir = TempDir::create_in("sub", "d-");
    // Restored before the assertions, because a failed ASSERT returns at once and would leave
    // later tests in this folder. It also means that a path kept relative would no longer lead to
    // the right place.
    std::filesystem::current_path(previous);
    ASSERT_TRUE(temp) << full_text(temp.error());
    ASSERT_TRUE(dir) << full_text(dir.error());
    EXPECT_TRUE(platform::is_absolute_path(temp->path()));
    EXPECT_TRUE(platform::is_absolute_path(dir->path()));
    EXPECT_EQ(platform::canonical_path(temp->path().parent_path()).value(), folder.path("sub"));
    EXPECT_EQ(platform::canonical_path(dir->path().parent_path()).value(), folder.path("sub"));
}

TEST_F(TempFiles, PersistReplacesTheTargetAndHandsBackTheOpenFile) {
    folder.write("target.bin", "old content");
    auto temp = TempFile::create_in(folder.root());
    ASSERT_TRUE(temp);
    // Copied now, because persist takes the object over and the old name is checked afterwards.
    const std::filesystem::path temp_path = temp->path();
    ASSERT_TRUE(temp->write_all(std::string_view("new")));
    auto published = persist(std::move(*temp), folder.path("target.bin"));
    ASSERT_TRUE(published) << published.error().error.code;
    EXPECT_FALSE(platform::entry_metadata(temp_path));
    EXPECT_EQ(folder.read("target.bin"), "new");
    // The handle now belongs to the target.
    ASSERT_TRUE(published->write_all(std::string_view("er")));
    published->close();
    // The write position is handed over with the handle: "er" lands after the three bytes of
    // "new". Had the position gone back to the start, the content would be "erw".
    EXPECT_EQ(folder.read("target.bin"), "newer");
    EXPECT_FALSE(platform::entry_metadata(folder.path("target.bin")).value().read_only);
    EXPECT_EQ(names_in(folder.root()), std::vector<std::string>{"target.bin"});
}

TEST_F(TempFiles, RefusedPersistHandsBackTheTempFileWhichDropDeletes) {
    // A file cannot replace a folder, least of all one with content, so persist is bound to fail
    // here.
    folder.make_folder("target");
    folder.write("target/inside", "x");
    auto temp = TempFile::create_in(folder.root());
    ASSERT_TRUE(temp);
    const std::filesystem::path temp_path = temp->path();
    {
        auto published = persist(std::move(*temp), folder.path("target"));
        ASSERT_FALSE(published);
        EXPECT_NE(published.error().error.code, 0);
        // The error owns the temp file, so the file lives as long as published does and is deleted
        // when this scope ends. A caller may use it until then.
        EXPECT_EQ(published.error().temp_file.path(), temp_path);
        EXPECT_TRUE(platform::entry_metadata(temp_path));
    }
    EXPECT_FALSE(platform::entry_metadata(temp_path));
    EXPECT_EQ(folder.read("target/inside"), "x");
}

TEST_F(TempFiles, CollidingNamesAreRetriedWithTheGeneratorReseededBeforeTheFourthAttempt) {
    constexpr std::uint64_t kSeed = 0x5EED;
    seed_temp_names(kSeed);
    std::vector<std::string> predicted;
    // Draws with the prefix TempFile uses and records what this seed yields. The first three names
    // are then occupied on disk and the fourth is left free.
    for (int i = 0; i < 4; ++i) predicted.push_back(draw_temp_name(".tmp"));
    for (int i = 0; i < 3; ++i) folder.write(predicted[static_cast<std::size_t>(i)], "taken");

    // Puts the generator back to the same start, so that the first three attempts draw the three
    // taken names and collide.
    seed_temp_names(kSeed);
    auto temp = TempFile::create_in(folder.root());
    ASSERT_TRUE(temp) << full_text(temp.error());
    const std::string name = name_of(temp->path());
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(\.tmp[A-Za-z0-9]{6})"))) << name;
    // Without the reseed the fourth attempt would have drawn the predicted fourth name.
    EXPECT_EQ(std::find(predicted.begin(), predicted.end(), name), predicted.end()) << name;
    // A collision must leave the existing file alone, so creation may not open or truncate what is
    // already there.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(folder.read(predicted[static_cast<std::size_t>(i)]), "taken");
}

TEST_F(TempFiles, NamesUseOnlyLettersAndDigitsWithoutBias) {
    std::map<char, int> counts;
    // 6200 names of six random characters give 37200 draws, or 600 for each of 62 characters. The
    // standard deviation is about 24, so the limits of 300 and 900 are far beyond chance but catch
    // a character that is strongly favoured or neglected.
    for (int i = 0; i < 6200; ++i) {
        const std::string name = draw_temp_name("p");
        ASSERT_EQ(name.size(), 7u);
        // Skips the one-character prefix, which would otherwise add 6200 to the count of "p".
        for (const char c : name.substr(1)) ++counts[c];
    }
    EXPECT_EQ(counts.size(), 62u);
    for (const auto& [c, count] : counts) {
        EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << c;
        EXPECT_GT(count, 300) << c;  // 600 expected per character
        EXPECT_LT(count, 900) << c;
    }
}

TEST_F(TempFiles, AFolderFullOfTakenNamesGivesUpAfterTheLimit) {
    std::uint32_t attempts = 0;
    // Reports each candidate as taken, so the loop can end only at its limit. The error then names
    // the folder, since no single candidate is to blame.
    const auto created = create_with_unique_name(folder.root(), ".tmp", [&](const std::filesystem::path&) {
        ++attempts;
        return std::expected<void, platform::OsError>(std::unexpected(platform::already_exists_error()));
    });
    ASSERT_FALSE(created);
    EXPECT_EQ(attempts, kTempNameAttempts);
    EXPECT_EQ(full_text(created.error()),
              "too many temporary files exist at path " + platform::path_to_text(folder.root()));
    EXPECT_EQ(os_codes(created.error()), std::vector<std::int32_t>{platform::already_exists_error().code});
}

TEST_F(TempFiles, OtherCreationErrorsEndTheAttemptsAtOnce) {
    std::uint32_t attempts = 0;
    std::filesystem::path tried;
    // A real "not found" error from the system, so that the expected text can be built from the
    // same value.
    const platform::OsError not_found = platform::File::open_read(folder.path("absent")).error();
    const auto created = create_with_unique_name(folder.root(), "x-", [&](const std::filesystem::path& candidate) {
        ++attempts;
        tried = candidate;
        return std::expected<void, platform::OsError>(std::unexpected(not_found));
    });
    ASSERT_FALSE(created);
    EXPECT_EQ(attempts, 1u);
    // Only "already exists" is worth another name. Here the error names the candidate that was
    // tried, unlike the one for too many attempts, which names the folder.
    EXPECT_EQ(full_text(created.error()), os_error_link(not_found).text + " at path " + platform::path_to_text(tried));
}

TEST_F(TempFiles, TempDirIsRemovedWithItsContentUnlessKept) {
    std::filesystem::path dropped;
    {
        auto dir = TempDir::create_in(folder.root(), "1135-");
        ASSERT_TRUE(dir) << full_text(dir.error());
        dropped = dir->path();
        EXPECT_TRUE(std::regex_match(name_of(dropped), std::regex(R"(1135-[A-Za-z0-9]{6})"))) << name_of(dropped);
        EXPECT_EQ(platform::entry_metadata(dropped).value().kind, platform::EntryKind::directory);
        ASSERT_TRUE(platform::create_folders(dropped / "payload" / "deep"));
        folder.write(name_of(dropped) + "/payload/0", "bytes");
        const auto locked = folder.write(name_of(dropped) + "/payload/deep/1", "bytes");
        // Removal has to cope with a file that lacks write permission: Windows refuses to delete a
        // file marked read-only.
        std::filesystem::permissions(locked, std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::remove);
    }
    EXPECT_FALSE(platform::entry_metadata(dropped));

    std::filesystem::path kept;
    {
        auto dir = TempDir::create_in(folder.root(), "7-");
        ASSERT_TRUE(dir);
        kept = dir->keep();
        // The kept state has to travel with the move; otherwise the new owner would delete the
        // folder at the end of this scope.
        TempDir moved = std::move(*dir);
    }
    EXPECT_EQ(platform::entry_metadata(kept).value().kind, platform::EntryKind::directory);
}

TEST_F(TempFiles, TempDirNeedsAnExistingParent) {
    const auto dir = TempDir::create_in(folder.path("missing"), "1-");
    ASSERT_FALSE(dir);
    EXPECT_NE(full_text(dir.error()).find(" at path "), std::string::npos);
    // The missing parent must not be created as a side effect of the failed attempt.
    EXPECT_FALSE(folder.exists("missing"));
}

}  // namespace
}  // namespace tarvo::test
