/*
 * Checks the records that report_environment writes to an event log: one about the system, then
 * one for each known client file that is present. The fixture runs the report on a made-up game
 * folder, with the log in a second folder, and hands the parsed lines back to the tests. Values
 * that depend on the machine are checked by type, the rest by exact value.
 */
#include "driver/environment_report.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <vector>

#include "support/client_folder.h"

namespace tarvo::test {
namespace {

constexpr const char* kBaseUrl = "https://patch.example.test/direzuzu/";
// SHA-256 of the three bytes "abc".
constexpr const char* kAbcDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

class EnvironmentReportTest : public ::testing::Test {
protected:
    // The records the report wrote, one JSON value per line.
    std::vector<nlohmann::json> report(std::string_view mode) {
        Result<EventLog> log = open_event_log(logs.path("logs/run.jsonl"), game.root());
        EXPECT_TRUE(log.has_value());
        // EXPECT does not stop the function, and ASSERT cannot be used in one that returns a
        // value, so this return keeps *log from being read when the log failed to open.
        if (!log) return {};
        const Status reported = report_environment(game.root(), kBaseUrl, mode, *log);
        EXPECT_TRUE(reported.has_value()) << full_text(reported.error());
        std::vector<nlohmann::json> records;
        // The log is still open here, so the records must have reached the file by the time
        // report_environment returns.
        std::istringstream lines(logs.read("logs/run.jsonl"));
        for (std::string line; std::getline(lines, line);) records.push_back(nlohmann::json::parse(line));
        return records;
    }

    ClientFolder game;
    // Starts empty and apart from the game folder, so the log never adds a file to the folder
    // being reported on.
    ClientFolder logs{ClientFolder::Contents::empty};
};

TEST_F(EnvironmentReportTest, RecordsTheSystemThenEachClientFilePresent) {
    game.write("DATA.INI", "abc");
    game.write("TARVO RPG.exe", "MZ");
    game.make_folder("Autopatch Tarvo.exe");  // not a file: no identity

    const std::vector<nlohmann::json> records = report("repair");
    // One record for the system and three for files: kelmon.exe comes with ClientFolder, and the
    // two files written above join it. The folder with a program's name adds none.
    ASSERT_EQ(records.size(), 4u);

    const nlohmann::json& environment = records[0];
    EXPECT_EQ(environment["stage"], "environment");
    const nlohmann::json& details = environment["details"];
    std::vector<std::string> members;
    for (const auto& [name, value] : details.items()) members.push_back(name);
    // nlohmann::json keeps object members sorted by name, so this compares which members exist,
    // not the order they were written in.
    EXPECT_EQ(members, (std::vector<std::string>{"architecture", "disk_available", "https_host", "kernel",
                                                 "memory_total", "mode", "os", "proxy"}));
    EXPECT_EQ(details["architecture"], "x86_64");
    EXPECT_EQ(details["https_host"], kBaseUrl);
    EXPECT_EQ(details["proxy"], "direct");
    EXPECT_EQ(details["mode"], "repair");
    EXPECT_TRUE(details["memory_total"].is_number_unsigned());
    EXPECT_GT(details["memory_total"].get<std::uint64_t>(), 0u);
    // These three may be null, but the member must still be there, as the list of names above
    // demands.
    EXPECT_TRUE(details["os"].is_string() || details["os"].is_null());
    EXPECT_TRUE(details["kernel"].is_string() || details["kernel"].is_null());
    EXPECT_TRUE(details["disk_available"].is_number_unsigned() || details["disk_available"].is_null());

    EXPECT_EQ(records[1]["stage"], "file_identity");
    EXPECT_EQ(records[1]["details"]["file"], "kelmon.exe");
    EXPECT_EQ(records[1]["details"]["size"], ClientFolder::kClientBytes.size());
    EXPECT_EQ(records[2]["details"]["file"], "TARVO RPG.exe");
    // Comparing the whole object also catches a member too many. The records follow the report's
    // own order: DATA.INI comes last although it was written first.
    EXPECT_EQ(records[3]["details"],
              (nlohmann::json{{"file", "DATA.INI"}, {"readonly", false}, {"sha256", kAbcDigest}, {"size", 3}}));
}

TEST_F(EnvironmentReportTest, AReadOnlyFileIsReportedAsSuch) {
    // Leaves DATA.INI as the only client file, hence two records in all.
    game.remove("kelmon.exe");
    const std::filesystem::path data_ini = game.write("DATA.INI", "abc");
    // Write permission goes for owner, group and others alike, so no class of user can still write
    // to the file.
    std::filesystem::permissions(data_ini,
                                 std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                                     std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove);
    const std::vector<nlohmann::json> records = report("recover");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]["details"]["mode"], "recover");
    EXPECT_EQ(records[1]["details"]["file"], "DATA.INI");
    EXPECT_EQ(records[1]["details"]["readonly"], true);
}

TEST(RunModeName, NamesTheThreeModes) {
    EXPECT_EQ(run_mode_name(false, false), "repair");
    EXPECT_EQ(run_mode_name(true, false), "diagnose");
    EXPECT_EQ(run_mode_name(false, true), "recover");
}

}  // namespace
}  // namespace tarvo::test
