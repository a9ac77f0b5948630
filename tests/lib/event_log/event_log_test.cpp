/*
 * Checks the event log from the outside: the tests call open_event_log, write through log_event or
 * log_failure where it succeeds, and read the file back from disk. The log object is still open
 * during that reading, so only what has already reached the file can satisfy a check. The refusal
 * tests look at the links of the returned failure instead, since these tell a refusal by code from
 * a plain system error.
 */
#include "event_log/event_log.h"

#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/file.h"
#include "platform/text.h"
#include "support/client_folder.h"

namespace tarvo::test {
namespace {

// Parses line by line, since each record is one JSON object on a line of its own. A malformed line
// makes parse throw and fails the calling test; a file that cannot be opened gives no records, so
// a caller's at(0) throws.
std::vector<nlohmann::json> records_of(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<nlohmann::json> records;
    for (std::string line; std::getline(file, line);) records.push_back(nlohmann::json::parse(line));
    return records;
}

std::string content_of(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

TEST(EventLog, CreatesItsFoldersAndHasEveryRecordOnDiskBeforeReturning) {
    const ClientFolder game;
    const std::filesystem::path path = game.path(".tarvo-repair/logs/repair-1-2.jsonl");
    Result<EventLog> log = open_event_log(path, game.root());
    ASSERT_TRUE(log.has_value()) << full_text(log.error());
    EXPECT_EQ(log->path(), path);
    EXPECT_EQ(content_of(path), "");

    ASSERT_TRUE(log_event(*log, "no_pending", {{"complete_client_integrity_verified", false}}).has_value());
    const std::string first = content_of(path);  // read through another handle while the log stays open
    // nlohmann::json sorts an object's members by name by default, which puts details and
    // elapsed_ms first and version last. The values that change from run to run therefore lie
    // between the two ends compared here.
    EXPECT_TRUE(first.starts_with(R"({"details":{"complete_client_integrity_verified":false},"elapsed_ms":)"));
    // The version is spelled out, so this line has to change together with the logged one. The
    // newline is part of the record: without it the next record would join the same line.
    EXPECT_TRUE(first.ends_with(R"(,"version":"0.1.1"})"
                                "\n"))
        << first;

    ASSERT_TRUE(log_event(*log, "recovery_only_complete", {}).has_value());
    const std::vector<nlohmann::json> records = records_of(path);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1]["stage"], "recovery_only_complete");
    EXPECT_EQ(records[1]["details"], nlohmann::json::object());
    // Two records can fall into the same millisecond, so equal times pass and only a step
    // backwards fails.
    EXPECT_GE(records[1]["elapsed_ms"].get<std::int64_t>(), records[0]["elapsed_ms"].get<std::int64_t>());
    EXPECT_GT(records[1]["utc_unix_ms"].get<std::uint64_t>(), 1'600'000'000'000ULL);
}

// One root goes in as it is, in capitals and with forward slashes, and all three have to give the
// same mark. Matching therefore ignores case and takes both separators as equal, also for texts
// inside an array.
TEST(EventLog, MasksTheGameFolderInEveryForm) {
    const ClientFolder game;
    const std::string root = platform::path_to_text(game.root());
    std::string upper = root;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string forward = root;
    std::replace(forward.begin(), forward.end(), '\\', '/');

    const std::filesystem::path path = game.path(".tarvo-repair/logs/mask.jsonl");
    Result<EventLog> log = open_event_log(path, game.root());
    ASSERT_TRUE(log.has_value()) << full_text(log.error());
    ASSERT_TRUE(log_event(*log, "file_identity",
                          {{"file", root + "/kelmon.exe"}, {"other", {upper, forward + "/x"}}, {root, 1}})
                    .has_value());
    const nlohmann::json details = records_of(path).at(0)["details"];
    EXPECT_EQ(details["file"], "<JOGO>/kelmon.exe");
    EXPECT_EQ(details["other"], nlohmann::json({"<JOGO>", "<JOGO>/x"}));
    EXPECT_EQ(details[root], 1);  // member names stay as they are
}

TEST(EventLog, RelativeGameFolderMasksOnlyItsCanonicalForm) {
    const ClientFolder game;
    const std::filesystem::path path = game.path("logs/relative.jsonl");
    // The game folder is the working directory, given as a dot. Masking that literal text would
    // hit every dot in a value and turn ./data.grf into <JOGO>/data<JOGO>grf, so only the resolved
    // folder is replaced.
    Result<EventLog> log = open_event_log(path, ".");
    ASSERT_TRUE(log.has_value()) << full_text(log.error());
    const std::string current = platform::path_to_text(std::filesystem::current_path());
    ASSERT_TRUE(log_event(*log, "x", {{"a", "./data.grf"}, {"b", current + "/data.grf"}}).has_value());
    const nlohmann::json details = records_of(path).at(0)["details"];
    EXPECT_EQ(details["a"], "./data.grf");
    EXPECT_EQ(details["b"], "<JOGO>/data.grf");
}

TEST(EventLog, FailureRecordCarriesTheWholeChain) {
    const ClientFolder game;
    const std::filesystem::path path = game.path("logs/failure.jsonl");
    Result<EventLog> log = open_event_log(path, game.root());
    ASSERT_TRUE(log.has_value()) << full_text(log.error());
    const Failure failure =
        with_context<FailureCode::PatchApply>(with_context<FailureCode::ArchiveOpen>(platform::OsError{5}), "a.thor");
    ASSERT_TRUE(log_failure(*log, "fatal", failure).has_value());
    const nlohmann::json record = records_of(path).at(0);
    EXPECT_EQ(record["stage"], "fatal");
    EXPECT_EQ(record["details"]["display"], full_text(failure));
    EXPECT_EQ(record["details"]["error_chain"], nlohmann::json(error_chain(failure)));
    // The inner braces make this an array holding one number, which is not equal to the plain
    // number 5.
    EXPECT_EQ(record["details"]["os_codes"], nlohmann::json({5}));
}

TEST(EventLog, ExistingFileIsNeverReused) {
    const ClientFolder game;
    // The file exists before the log is opened, so the open must fail instead of truncating or
    // appending. The content check at the end shows that the earlier run's text was left alone.
    const std::filesystem::path path = game.write("logs/taken.jsonl", "earlier run\n");
    const Result<EventLog> log = open_event_log(path, game.root());
    ASSERT_FALSE(log.has_value());
    EXPECT_EQ(outer_text(log.error()), "LOG_OPEN");
    EXPECT_EQ(os_codes(log.error()).size(), 1u);
    EXPECT_EQ(content_of(path), "earlier run\n");
}

TEST(EventLog, FolderThatCannotBeCreatedIsTheBareSystemError) {
    const ClientFolder game;
    // A plain file holds the name the folder needs, so creating the folder fails. Unlike a failed
    // open of the log file, this error has no LOG_OPEN around it: the chain is one link long.
    game.write("logs", "a file where the folder belongs");
    const Result<EventLog> log = open_event_log(game.path("logs/x.jsonl"), game.root());
    ASSERT_FALSE(log.has_value());
    EXPECT_EQ(error_chain(log.error()).size(), 1u);
    EXPECT_EQ(os_codes(log.error()).size(), 1u);
}

TEST(EventLog, PathWithoutParentIsRefused) {
    const Result<EventLog> log = open_event_log("repair-1-2.jsonl", ".");
    ASSERT_FALSE(log.has_value());
    EXPECT_EQ(full_text(log.error()), "LOG_PARENT");
}

TEST(EventLog, RefusesAPathThroughALink) {
    const ClientFolder game;
    game.make_folder("real");
    std::error_code error;
    std::filesystem::create_directory_symlink(game.path("real"), game.path("linked"), error);
    // Creating a folder link can need a privilege that the test run lacks, so that case is skipped
    // and not counted as a failure.
    if (error) GTEST_SKIP() << "this system cannot create a folder link here: " << error.message();
    const Result<EventLog> log = open_event_log(game.path("linked/logs/x.jsonl"), game.root());
    ASSERT_FALSE(log.has_value());
    EXPECT_EQ(full_text(log.error()), "PATH_LINK");
    // The folder behind the link has gained nothing, so the link is noticed before missing folders
    // are created.
    EXPECT_FALSE(game.exists("real/logs"));
}

// Each system error of a failure is named by its call and its path, masked like every path of the
// log, in a member after the three the record always had.
TEST(EventLog, FailureRecordNamesWhereEachSystemErrorHappened) {
    const ClientFolder game;
    const std::filesystem::path path = game.path("logs/sites.jsonl");
    Result<EventLog> log = open_event_log(path, game.root());
    ASSERT_TRUE(log.has_value()) << full_text(log.error());
    const auto missing = platform::File::open_read(game.path("data/missing.grf"));
    ASSERT_FALSE(missing.has_value());
    const platform::OsError no_path{5, platform::os_operation::list_processes};
    // The failure is built from the inside out: the failed open is innermost and no_path is put
    // around it. In chain order the 5 therefore comes before the code of the failed open, and the
    // sites follow the same order.
    const Failure failure = with_context<FailureCode::PatchApply>(
        with_context(with_context<FailureCode::ArchiveOpen>(missing.error()), os_error_link(no_path)), "a.thor");
    ASSERT_TRUE(log_failure(*log, "fatal", failure).has_value());

    const std::string line = content_of(path);
    // The search text stops at the comma because the second code comes from the system and differs
    // between platforms.
    EXPECT_NE(line.find(R"(],"os_codes":[5,)"), std::string::npos) << line;
    EXPECT_NE(
        line.find(
            R"(],"os_sites":[{"operation":"list_processes","path":null},{"operation":"open_read","path":"<JOGO>)"),
        std::string::npos)
        << line;
    EXPECT_NE(line.find(R"("}]},"elapsed_ms":)"), std::string::npos) << line;
    const nlohmann::json details = records_of(path).at(0)["details"];
    std::string logged = details["os_sites"][1]["path"].get<std::string>();
    std::replace(logged.begin(), logged.end(), '\\', '/');
    EXPECT_EQ(logged, "<JOGO>/data/missing.grf");
    EXPECT_EQ(details["display"], full_text(failure));
    EXPECT_EQ(details["error_chain"], nlohmann::json(error_chain(failure)));
}

}  // namespace
}  // namespace tarvo::test
