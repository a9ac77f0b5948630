#include "transaction/rollback/recovery.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transaction_fixture.h"

namespace tarvo::test {
namespace {

class RecoveryTest : public TransactionTest {
protected:
    // Does what the commit does for op `number`, as a crash may leave it.
    void publish(const std::filesystem::path& dir, std::size_t number) {
        const Op& op = journal_.ops.at(number);
        if (op.after_sha)
            game_.write(op.relative, read_bytes(numbered_file(dir, kStageFolder, number)));
        else
            game_.remove(op.relative);
    }

    Status recover() { return recover_transaction(context()); }

    std::vector<std::string> restored_files() const {
        std::vector<std::string> files;
        for (const auto& details : events("rollback_file")) files.push_back(details.at("file").get<std::string>());
        return files;
    }

    // Five ops: a replaced file, a created file, a deleted file, another replaced file and a
    // deletion of a file that never existed.
    std::filesystem::path five_op_transaction() {
        game_.write("data/one.txt", "one old");
        game_.write("three.txt", "three old");
        game_.write("four.txt", "four old");
        const std::filesystem::path dir = new_transaction(1135);
        stage(dir, "data/one.txt", "one new");
        stage(dir, "two.txt", "two new");
        stage(dir, "three.txt", std::nullopt);
        stage(dir, "four.txt", "four new");
        stage(dir, "five.txt", std::nullopt);
        save(journal_);
        return dir;
    }

    void expect_before_states() const {
        EXPECT_EQ(game_.read("data/one.txt"), "one old");
        EXPECT_FALSE(game_.exists("two.txt"));
        EXPECT_EQ(game_.read("three.txt"), "three old");
        EXPECT_EQ(game_.read("four.txt"), "four old");
        EXPECT_FALSE(game_.exists("five.txt"));
    }
};

TEST_F(RecoveryTest, NothingToDoWithoutAnUnfinishedJournal) {
    ASSERT_TRUE(recover().has_value());
    EXPECT_FALSE(game_.exists(".tarvo-repair/active.json"));
    EXPECT_TRUE(events("rollback_start").empty());
}

TEST_F(RecoveryTest, AStopRightAfterTheJournalWasSavedRestoresNothing) {
    const std::filesystem::path dir = five_op_transaction();
    const auto recovered = recover();
    ASSERT_TRUE(recovered.has_value()) << full_text(recovered.error());
    expect_before_states();
    EXPECT_EQ(active_status(), "rolled_back");
    EXPECT_EQ(read_bytes(dir / "manifest.json"), read_bytes(repair_dir() / "active.json"));
    EXPECT_TRUE(restored_files().empty());
    EXPECT_EQ(events("rollback_start"), std::vector<nlohmann::json>{nlohmann::json({{"index", 1135}, {"files", 5}})});
    EXPECT_EQ(events("rollback_complete"),
              std::vector<nlohmann::json>{nlohmann::json({{"index", 1135}, {"backups_retained", true}})});
    EXPECT_EQ(folder_names(dir), (std::vector<std::string>{"backup", "manifest.json"}))
        << "the working copies are cleaned, backups and manifest kept";
}

TEST_F(RecoveryTest, AStopAfterThreeOfFiveOpsRestoresThoseThreeLastFirst) {
    const std::filesystem::path dir = five_op_transaction();
    for (std::size_t number = 0; number < 3; ++number) publish(dir, number);
    ASSERT_FALSE(game_.exists("three.txt"));

    const auto recovered = recover();
    ASSERT_TRUE(recovered.has_value()) << full_text(recovered.error());
    expect_before_states();
    EXPECT_EQ(restored_files(), (std::vector<std::string>{"three.txt", "two.txt", "data/one.txt"}));
    EXPECT_EQ(events("rollback_file")[1], (nlohmann::json{{"file", "two.txt"}, {"restored_sha256", nullptr}}));
    EXPECT_EQ(events("rollback_file")[2],
              (nlohmann::json{{"file", "data/one.txt"}, {"restored_sha256", sha_of("one old")}}));
    EXPECT_EQ(active_status(), "rolled_back");
}

TEST_F(RecoveryTest, AllOpsPublishedAreAllUndone) {
    const std::filesystem::path dir = five_op_transaction();
    for (std::size_t number = 0; number < 5; ++number) publish(dir, number);
    ASSERT_TRUE(recover().has_value());
    expect_before_states();
    EXPECT_EQ(restored_files(), (std::vector<std::string>{"four.txt", "three.txt", "two.txt", "data/one.txt"}));
}

TEST_F(RecoveryTest, ASecondRunFindsTheTransactionFinished) {
    const std::filesystem::path dir = five_op_transaction();
    publish(dir, 0);
    ASSERT_TRUE(recover().has_value());
    ASSERT_TRUE(recover().has_value());
    EXPECT_EQ(events("rollback_start").size(), 1u);
    EXPECT_EQ(restored_files().size(), 1u);
}

TEST_F(RecoveryTest, AnExecutableMovedAsideBeforeItsNewFileWasPublishedIsPutBack) {
    const std::filesystem::path dir = new_transaction(9);
    stage(dir, "kelmon.exe", "MZ new client");
    save(journal_);
    // The commit renamed the running client away and stopped before publishing the new one.
    std::filesystem::create_directories(dir / "retired");
    std::filesystem::rename(game_.path("kelmon.exe"), dir / "retired" / "0");

    const auto recovered = recover();
    ASSERT_TRUE(recovered.has_value()) << full_text(recovered.error());
    EXPECT_EQ(game_.read("kelmon.exe"), ClientFolder::kClientBytes);
    EXPECT_EQ(restored_files(), std::vector<std::string>{"kelmon.exe"});
}

TEST_F(RecoveryTest, AnAbsentFileOfAnotherNameIsNotExplained) {
    const std::filesystem::path dir = new_transaction(9);
    game_.write("client.dll", "old");
    stage(dir, "client.dll", "new");
    save(journal_);
    game_.remove("client.dll");
    const auto recovered = recover();
    ASSERT_FALSE(recovered.has_value());
    EXPECT_EQ(full_text(recovered.error()), "RECOVERY_CONCURRENT_CHANGE: client.dll");
}

TEST_F(RecoveryTest, AFileEditedAfterTheStopBlocksTheWholeRollback) {
    const std::filesystem::path dir = five_op_transaction();
    for (std::size_t number = 0; number < 2; ++number) publish(dir, number);
    game_.write("four.txt", "edited by the user");

    const auto recovered = recover();
    ASSERT_FALSE(recovered.has_value());
    EXPECT_EQ(full_text(recovered.error()), "RECOVERY_CONCURRENT_CHANGE: four.txt");
    EXPECT_EQ(game_.read("data/one.txt"), "one new") << "nothing is touched";
    EXPECT_EQ(game_.read("two.txt"), "two new");
    EXPECT_EQ(active_status(), "applying");
    EXPECT_TRUE(events("rollback_start").empty());
    EXPECT_TRUE(std::filesystem::exists(dir / "stage"));
}

TEST_F(RecoveryTest, AMissingOrAlteredBackupBlocksTheWholeRollback) {
    for (const bool remove : {true, false}) {
        const std::filesystem::path dir = five_op_transaction();
        publish(dir, 1);
        const auto backup = numbered_file(dir, kBackupFolder, 3);
        if (remove)
            std::filesystem::remove(backup);
        else
            game_.write(relative_to_game(backup), "tampered");

        const auto recovered = recover();
        ASSERT_FALSE(recovered.has_value());
        EXPECT_EQ(full_text(recovered.error()), "BACKUP_HASH_MISMATCH: four.txt");
        EXPECT_EQ(game_.read("two.txt"), "two new");
        EXPECT_EQ(active_status(), "applying");
        game_.remove("two.txt");
    }
}

struct BrokenJournalCase {
    const char* what;
    std::vector<Op> ops;
    const char* failure;
};

class BrokenJournalTest : public RecoveryTest, public testing::WithParamInterface<BrokenJournalCase> {};

TEST_P(BrokenJournalTest, IsRefusedBeforeAnythingMoves) {
    const std::filesystem::path dir = new_transaction(4);
    game_.write("a.txt", "a");
    journal_.ops = GetParam().ops;
    save(journal_);
    const auto recovered = recover();
    ASSERT_FALSE(recovered.has_value());
    EXPECT_EQ(full_text(recovered.error()), GetParam().failure);
    EXPECT_EQ(game_.read("a.txt"), "a");
    EXPECT_EQ(active_status(), "applying");
}

INSTANTIATE_TEST_SUITE_P(Table, BrokenJournalTest,
                         testing::Values(BrokenJournalCase{"names that differ only in ASCII case",
                                                           {Op{"b.txt", false, std::nullopt, std::nullopt},
                                                            Op{"B.TXT", false, std::nullopt, std::nullopt}},
                                                           "JOURNAL_DUPLICATE"},
                                         BrokenJournalCase{"a backup without a before state",
                                                           {Op{"b.txt", true, std::nullopt, std::nullopt}},
                                                           "JOURNAL_BACKUP_FLAG"},
                                         BrokenJournalCase{"a before state without a backup",
                                                           {Op{"a.txt", false, std::string(64, '0'), std::nullopt}},
                                                           "JOURNAL_BACKUP_FLAG"},
                                         BrokenJournalCase{"a path outside the game folder",
                                                           {Op{"../a.txt", false, std::nullopt, std::nullopt}},
                                                           "PATH_UNSAFE"},
                                         BrokenJournalCase{"a protected file",
                                                           {Op{"DATA.INI", false, std::nullopt, std::nullopt}},
                                                           "PATH_PROTECTED: DATA.INI"},
                                         BrokenJournalCase{"a present file the journal says was absent",
                                                           {Op{"a.txt", false, std::nullopt, std::string(64, '0')}},
                                                           "RECOVERY_CONCURRENT_CHANGE: a.txt"}),
                         [](const testing::TestParamInfo<BrokenJournalCase>& param_info) {
                             return "Case" + std::to_string(param_info.index);
                         });

TEST_F(RecoveryTest, AnUnreadableJournalIsReported) {
    game_.write(".tarvo-repair/active.json", "{");
    const auto recovered = recover();
    ASSERT_FALSE(recovered.has_value());
    EXPECT_EQ(outer_text(recovered.error()), "JOURNAL_INVALID");
}

}  // namespace
}  // namespace tarvo::test
