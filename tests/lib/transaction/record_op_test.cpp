#include "transaction/stage/record_op.h"

#include <gtest/gtest.h>

#include "transaction/journal/op_target.h"
#include "transaction_fixture.h"

namespace tarvo::test {
namespace {

class RecordOpTest : public TransactionTest {};

TEST_F(RecordOpTest, BacksUpAReplacedFileAndLogsBothStates) {
    const std::filesystem::path dir = new_transaction(3);
    game_.write("data/a.txt", "old");
    stage(dir, "data/a.txt", "new");
    ASSERT_EQ(journal_.ops.size(), 1u);
    EXPECT_EQ(journal_.ops[0], (Op{"data/a.txt", true, sha_of("old"), sha_of("new")}));
    EXPECT_EQ(read_bytes(numbered_file(dir, kBackupFolder, 0)), "old");
    EXPECT_EQ(game_.read("data/a.txt"), "old") << "staging never touches the game folder";
    const auto logged = events("backup_ready");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0], (nlohmann::json{{"file", "data/a.txt"},
                                         {"before_sha256", sha_of("old")},
                                         {"after_sha256", sha_of("new")},
                                         {"backup_exists", true}}));
}

TEST_F(RecordOpTest, NewDeletedAndUnchangedFiles) {
    const std::filesystem::path dir = new_transaction(3);
    game_.write("same.txt", "same");
    game_.write("gone.txt", "gone");
    stage(dir, "new.txt", "fresh");
    stage(dir, "absent.txt", std::nullopt);
    stage(dir, "same.txt", "same");
    stage(dir, "gone.txt", std::nullopt);
    EXPECT_EQ(journal_.ops, (std::vector<Op>{{"new.txt", false, std::nullopt, sha_of("fresh")},
                                             {"absent.txt", false, std::nullopt, std::nullopt},
                                             {"same.txt", true, sha_of("same"), sha_of("same")},
                                             {"gone.txt", true, sha_of("gone"), std::nullopt}}));
    EXPECT_EQ(folder_names(dir / "backup"), (std::vector<std::string>{"2", "3"}));
    EXPECT_EQ(folder_names(dir / "stage"), (std::vector<std::string>{"0", "2"}));
    EXPECT_EQ(
        events("backup_ready")[1],
        (nlohmann::json{
            {"file", "absent.txt"}, {"before_sha256", nullptr}, {"after_sha256", nullptr}, {"backup_exists", false}}));
}

// A file from the size on which its state is hashed beside its backup copy.
TEST_F(RecordOpTest, BacksUpALargeFileAndRecordsItsStateBefore) {
    const std::filesystem::path dir = new_transaction(3);
    const std::string old_content(kHashBesideMinimum + 1, 'o');
    game_.write("data.grf", old_content);
    stage(dir, "data.grf", "new");
    ASSERT_EQ(journal_.ops.size(), 1u);
    EXPECT_EQ(journal_.ops[0], (Op{"data.grf", true, sha_of(old_content), sha_of("new")}));
    EXPECT_TRUE(read_bytes(numbered_file(dir, kBackupFolder, 0)) == old_content);
}

TEST_F(RecordOpTest, RefusesANameAlreadyRecordedInAnyAsciiCase) {
    const std::filesystem::path dir = new_transaction(3);
    stage(dir, "Data/Sprite.spr", "x");
    const Journal before = journal_;
    game_.write("data/sprite.SPR", "existing");
    const auto recorded = record_op(context(), dir, "data/sprite.SPR", journal_, std::nullopt);
    ASSERT_FALSE(recorded.has_value());
    EXPECT_EQ(full_text(recorded.error()), "OP_DUPLICATE");
    EXPECT_EQ(journal_, before);
    EXPECT_EQ(folder_names(dir / "backup"), std::vector<std::string>{});
}

TEST_F(RecordOpTest, OnlyTheHistoryFilesEscapeTheProtectedNames) {
    const std::filesystem::path dir = new_transaction(3);
    game_.write("TARVO RPG.dat", "{\"last_patch_index\":2}");
    stage(dir, "TARVO RPG.dat", "{\"last_patch_index\":3}");
    EXPECT_EQ(journal_.ops.back().before_sha, sha_of("{\"last_patch_index\":2}"));
    for (const char* name : {"autopatch tarvo.dat", "DATA.INI", ".tarvo-repair/active.json"}) {
        const auto recorded = record_op(context(), dir, name, journal_, std::nullopt);
        ASSERT_FALSE(recorded.has_value()) << name;
        EXPECT_EQ(outer_text(recorded.error()), "PATH_PROTECTED: " + std::string(name));
    }
    EXPECT_EQ(journal_.ops.size(), 1u);
}

}  // namespace
}  // namespace tarvo::test
