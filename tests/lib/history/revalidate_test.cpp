/*
 * Checks the reading of a single history file and the later check that the files still hold the
 * index a run started from. revalidate_histories takes the file names, the expected index and
 * optionally the index of the next patch, and returns the index found or the first failure. The
 * cases pin the order of its checks as well as their outcome: names first, then the content of the
 * files, then whether the new index is higher. It only reads, so the files on disk stay as they
 * were.
 */
#include "history/revalidate.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "history/history_files.h"
#include "platform/file_system.h"
#include "support/client_folder.h"

namespace tarvo::test {
namespace {

const std::string kAutopatch = "Autopatch Tarvo.dat";
const std::string kRpg = "TARVO RPG.dat";

// The padding is spaces, which JSON allows after the value. The 25 bytes of content stay valid at
// any length, so only the size check can refuse the second file.
TEST(ReadHistoryFile, ReadsUpToTheSizeLimitAndNotOneByteMore) {
    ClientFolder folder;
    std::string at_limit = R"({"last_patch_index":1200})";
    at_limit.append(kMaxHistoryFileBytes - at_limit.size(), ' ');
    folder.write(kAutopatch, at_limit);
    const auto cache = read_history_file(folder.root(), kAutopatch);
    ASSERT_TRUE(cache.has_value());
    EXPECT_EQ(cache->last_patch_index, 1200u);

    folder.write(kAutopatch, at_limit + " ");
    const auto too_large = read_history_file(folder.root(), kAutopatch);
    ASSERT_FALSE(too_large.has_value());
    EXPECT_EQ(too_large.error().problem, HistoryReadProblem::too_large);
}

// An absent file is a metadata problem, an index given as a string is a content problem, and a
// name that climbs out of the folder is a path problem even though a file of that name now exists
// inside it.
TEST(ReadHistoryFile, TellsTheReasonsApart) {
    ClientFolder folder;
    EXPECT_EQ(read_history_file(folder.root(), kRpg).error().problem, HistoryReadProblem::metadata);
    folder.write(kRpg, "{\"last_patch_index\":\"1\"}");
    EXPECT_EQ(read_history_file(folder.root(), kRpg).error().problem, HistoryReadProblem::content);
    EXPECT_EQ(read_history_file(folder.root(), "../TARVO RPG.dat").error().problem, HistoryReadProblem::path);
}

// The comparison is exact: the same name in lower case gets no exemption and is refused as
// protected.
TEST(ResolveHistoryPath, ExemptsOnlyTheTwoHistoryNamesFromProtection) {
    ClientFolder folder;
    EXPECT_TRUE(resolve_history_path(folder.root(), kAutopatch).has_value());
    EXPECT_TRUE(resolve_history_path(folder.root(), kRpg).has_value());
    const auto other_case = resolve_history_path(folder.root(), "tarvo rpg.dat");
    ASSERT_FALSE(other_case.has_value());
    EXPECT_EQ(outer_text(other_case.error()), "PATH_PROTECTED: tarvo rpg.dat");
}

struct RevalidateCase {
    const char* label;
    std::vector<std::string> names;
    // The index the caller believes the files hold; on success it is also the value returned, not
    // new_index.
    std::uint64_t expected_index;
    std::optional<std::uint64_t> new_index;  // none: only the files' index is checked
    const char* outer;                       // nullptr: success
};

TEST(RevalidateHistories, ChecksNamesThenEachFileInOrder) {
    ClientFolder folder;
    folder.write_history(kAutopatch, 1200);
    folder.write_history(kRpg, 1201);

    // Some rows break two rules to show which check comes first. The doubled TARVO RPG.dat holds
    // 1201 instead of 1200, yet the name error wins. In "file changed" the new index 1200 is also
    // not above 1200, yet the change is reported, so reading comes before the comparison of
    // indices.
    const RevalidateCase cases[] = {
        {"one file, next patch", {kAutopatch}, 1200, 1201, nullptr},
        {"no names", {}, 1200, 1201, "STATE_NO_CACHE_COMMIT"},
        {"name twice", {kAutopatch, kAutopatch}, 1200, 1201, "STATE_COMMIT_NAME"},
        {"name twice, before any reading", {kRpg, kRpg}, 1200, 1201, "STATE_COMMIT_NAME"},
        {"other case", {"autopatch tarvo.dat"}, 1200, 1201, "STATE_COMMIT_NAME"},
        {"not a history name", {"DATA.INI"}, 1200, 1201, "STATE_COMMIT_NAME"},
        {"patch not newer", {kAutopatch}, 1200, 1200, "STATE_NOT_MONOTONIC"},
        {"patch older", {kAutopatch}, 1200, 5, "STATE_NOT_MONOTONIC"},
        {"file changed", {kRpg}, 1200, 1200, "STATE_CONCURRENT_CHANGE: TARVO RPG.dat"},
        {"second file changed", {kAutopatch, kRpg}, 1200, 1201, "STATE_CONCURRENT_CHANGE: TARVO RPG.dat"},
        {"nothing to advance, file unchanged", {kAutopatch}, 1200, std::nullopt, nullptr},
        {"nothing to advance, file changed", {kRpg}, 1200, std::nullopt, "STATE_CONCURRENT_CHANGE: TARVO RPG.dat"},
    };
    for (const RevalidateCase& c : cases) {
        const Result<std::uint64_t> found = revalidate_histories(folder.root(), c.names, c.expected_index, c.new_index);
        if (c.outer == nullptr) {
            ASSERT_TRUE(found.has_value()) << c.label << ": " << full_text(found.error());
            EXPECT_EQ(*found, c.expected_index) << c.label;
        } else {
            ASSERT_FALSE(found.has_value()) << c.label;
            EXPECT_EQ(outer_text(found.error()), c.outer) << c.label;
        }
    }
}

// One folder is reused, and each step sets up the next kind of broken file under a history name.
TEST(RevalidateHistories, ReportsBrokenFilesInTheirOwnTerms) {
    ClientFolder folder;
    const auto missing = revalidate_histories(folder.root(), {kAutopatch}, 1200, 1201);
    ASSERT_FALSE(missing.has_value());
    // A single link means no STATE_ code is wrapped around the system error.
    EXPECT_EQ(missing.error().links().size(), 1u);
    EXPECT_EQ(os_codes(missing.error()).size(), 1u) << "a vanished file is the bare system error";

    // The same name in other letter case is as missing, even where the file system would open it.
    folder.write("autopatch tarvo.dat", R"({"last_patch_index":1200})");
    const auto other_case = revalidate_histories(folder.root(), {kAutopatch}, 1200, 1201);
    ASSERT_FALSE(other_case.has_value());
    EXPECT_EQ(other_case.error().links().size(), 1u);
    EXPECT_EQ(os_codes(other_case.error()).size(), 1u);
    // Has to go before the next write: where letter case is ignored, that write would land in this
    // file and keep its lower-case name.
    platform::delete_file(folder.path("autopatch tarvo.dat")).value();

    // Spaces alone are not valid JSON either, so this also shows that the size is judged before
    // the content.
    folder.write(kAutopatch, std::string(kMaxHistoryFileBytes + 1, ' '));
    const auto too_large = revalidate_histories(folder.root(), {kAutopatch}, 1200, 1201);
    ASSERT_FALSE(too_large.has_value());
    EXPECT_EQ(full_text(too_large.error()), "STATE_TOO_LARGE");

    folder.write(kAutopatch, "[1200, 1201]");
    const auto unreadable = revalidate_histories(folder.root(), {kAutopatch}, 1200, 1201);
    ASSERT_FALSE(unreadable.has_value());
    // The outer STATE_REVALIDATE plus the reason the content could not be read.
    EXPECT_EQ(error_chain(unreadable.error()).size(), 2u);
    EXPECT_EQ(outer_text(unreadable.error()), "STATE_REVALIDATE");

    folder.make_folder(kRpg);
    const auto folder_in_place = revalidate_histories(folder.root(), {kRpg}, 1200, 1201);
    ASSERT_FALSE(folder_in_place.has_value());
    EXPECT_EQ(outer_text(folder_in_place.error()), "PATH_NOT_FILE: TARVO RPG.dat");
}

TEST(RevalidateHistories, ChangesNothingOnDisk) {
    ClientFolder folder;
    folder.write_history(kAutopatch, 1200);
    // Any higher index is accepted, not just the next one: 1300 passes over 1200. The file must
    // still say 1200 afterwards.
    ASSERT_TRUE(revalidate_histories(folder.root(), {kAutopatch}, 1200, 1300).has_value());
    EXPECT_EQ(folder.read(kAutopatch), R"({"last_patch_index":1200})");
    EXPECT_FALSE(folder.exists(kRpg));
}

}  // namespace
}  // namespace tarvo::test
