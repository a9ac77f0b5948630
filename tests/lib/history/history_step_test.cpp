/*
 * Runs resolve_history against a game folder holding real history files and checks both the value
 * it returns and the event it logs. The fixture keeps the log in a second folder, and its helper
 * reads that log back into parsed records, so a test makes its one call and then inspects the
 * result and the records side by side. Success must leave one history_resolved record, failure one
 * history_validation record.
 */
#include "history/history_step.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <vector>

#include "support/client_folder.h"

namespace tarvo::test {
namespace {

// Tests run with standard input redirected, so no question is ever asked here.
class HistoryStepTest : public ::testing::Test {
protected:
    // Appends to records without clearing it, so a test calls this once and may then expect
    // exactly one record.
    Result<ResolvedHistory> resolve(const std::optional<std::string>& selection, bool may_ask) {
        Result<EventLog> log = open_event_log(logs.path("logs/run.jsonl"), game.root());
        EXPECT_TRUE(log.has_value());
        Result<ResolvedHistory> resolved = resolve_history(game.root(), manifest, selection, may_ask, *log);
        std::istringstream lines(logs.read("logs/run.jsonl"));
        for (std::string line; std::getline(lines, line);) records.push_back(nlohmann::json::parse(line));
        return resolved;
    }

    ClientFolder game;
    ClientFolder logs{ClientFolder::Contents::empty};
    // The gaps between indices matter: pending means every entry above the current index, not the
    // next number. From 1200 that is 1201 and 1300.
    Manifest manifest{{{"a.thor", 1}, {"b.thor", 1200}, {"c.thor", 1201}, {"d.thor", 1300}}};
    std::vector<nlohmann::json> records;
};

TEST_F(HistoryStepTest, ResolvedHistoryIsLoggedWithWhatIsPending) {
    game.write_history("TARVO RPG.dat", 1200);
    const Result<ResolvedHistory> resolved = resolve(std::nullopt, true);
    ASSERT_TRUE(resolved.has_value()) << full_text(resolved.error());
    EXPECT_EQ(resolved->choice, (HistoryChoice{{"TARVO RPG.dat"}, 1200}));
    EXPECT_FALSE(resolved->explicit_selection.has_value());
    EXPECT_EQ(resolved->pending, (std::vector<ManifestEntry>{{"c.thor", 1201}, {"d.thor", 1300}}));

    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["stage"], "history_resolved");
    // The whole object is compared, so an extra or missing key fails too. With no selection the
    // key stays present as null.
    EXPECT_EQ(records[0]["details"], nlohmann::json::parse(R"({"cache_files":["TARVO RPG.dat"],"current_index":1200,
        "explicit_selection":null,"host_last":1300,
        "pending":[{"file":"c.thor","index":1201},{"file":"d.thor","index":1300}]})"));
}

TEST_F(HistoryStepTest, TheCommandLineSelectionIsKeptAndLogged) {
    // The two files disagree, and only the selection settles it. Index 1300 is the last in the
    // manifest, so nothing is pending.
    game.write_history("Autopatch Tarvo.dat", 1300);
    game.write_history("TARVO RPG.dat", 1200);
    const Result<ResolvedHistory> resolved = resolve("Autopatch Tarvo.dat", false);
    ASSERT_TRUE(resolved.has_value()) << full_text(resolved.error());
    EXPECT_EQ(resolved->explicit_selection, "Autopatch Tarvo.dat");
    EXPECT_TRUE(resolved->pending.empty());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["details"]["explicit_selection"], "Autopatch Tarvo.dat");
    EXPECT_EQ(records[0]["details"]["pending"], nlohmann::json::array());
}

TEST_F(HistoryStepTest, DivergenceWithoutAPersonAtTheConsoleEndsTheRun) {
    game.write_history("Autopatch Tarvo.dat", 1300);
    game.write_history("TARVO RPG.dat", 1200);
    // Asking is allowed here, yet the divergence still has to end as an error.
    const Result<ResolvedHistory> resolved = resolve(std::nullopt, true);
    ASSERT_FALSE(resolved.has_value());
    EXPECT_EQ(full_text(resolved.error()), "STATE_DIVERGENT: historicos diferentes; indique o launcher utilizado");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["stage"], "history_validation");
    EXPECT_EQ(records[0]["details"]["display"], full_text(resolved.error()));
}

}  // namespace
}  // namespace tarvo::test
