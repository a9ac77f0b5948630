/*
 * Drives a commit from a staged transaction to its end state: published, rolled back, or stuck
 * with the journal still "applying". The fixture builds what staging would hand over, and a test
 * then disturbs the game folder, the stage or the backups before it calls commit. Results are read
 * from the game files, "active.json", the event log and the chain of the returned failure. Staging
 * must come before the disturbance, because the digests recorded there are what the commit
 * compares with.
 */
#include "transaction/commit/commit_stage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "history/cache.h"
#include "transaction/commit/commit.h"
#include "transaction/journal/op_target.h"
#include "transaction_fixture.h"

namespace tarvo::test {
namespace {

const std::vector<std::string> HISTORY = {"TARVO RPG.dat"};
// Outermost text of the failure after a rollback that went through; the reason the commit failed
// follows as the next link of the chain.
const std::string ROLLED_BACK = "PATCH_ROLLED_BACK: historico e arquivos anteriores preservados";

class CommitTest : public TransactionTest {
protected:
    // Puts the history at 1134, the index that commit() tells the commit to expect. The staged
    // patch, 1135, is the one after it.
    void SetUp() override {
        TransactionTest::SetUp();
        game_.write_history("TARVO RPG.dat", 1134);
    }

    // A transaction folder still owned as a temporary folder, as staging hands it to the commit.
    void begin(std::uint64_t index = 1135) {
        // The folder value stays in folder_ and is not kept, so destroying it deletes the folder
        // unless the commit has kept it. The path is copied to dir_ so that a test can still look
        // there after folder_ is reset.
        auto created = create_transaction_dir(repair_dir(), index);
        ASSERT_TRUE(created.has_value()) << full_text(created.error());
        folder_.emplace(std::move(*created));
        dir_ = folder_->dir.path();
        for (std::string_view name : {kPayloadFolder, kStageFolder, kBackupFolder})
            std::filesystem::create_directories(dir_ / platform::path_from_text(name));
        journal_ = Journal{JournalStatus::applying, index, folder_->txn, {}};
    }

    // Takes the index from journal_, so it must come after begin(). For 1135 the staged content is
    // {"last_patch_index":1135}.
    void stage_history() { stage(dir_, "TARVO RPG.dat", encode_cache(journal_.index)); }

    // A transaction as staging hands it to the commit: these files in order (no content: a
    // deletion), then the history.
    struct Staged {
        std::string relative;
        std::optional<std::string> content;
    };
    // The order of the list gives the numbers of the stage and backup files: the first file is 0,
    // the second 1. Tests that damage a numbered file rely on this.
    void prepare(std::initializer_list<Staged> files) {
        begin();
        // A failed ASSERT in begin() leaves only begin(), so without this check staging would go
        // on with no transaction folder.
        if (HasFatalFailure()) return;
        for (const Staged& file : files) stage(dir_, file.relative, file.content);
        stage_history();
    }

    // 1134 is the index the history files must still hold when the commit starts, not the one it
    // writes.
    Status commit() { return commit_stage(context(), *folder_, journal_, {HISTORY, 1134}); }

    // The failure of a commit that is expected to fail.
    Failure failed_commit() {
        // ASSERT macros need a function that returns void, so an unexpected success is recorded
        // with ADD_FAILURE and a made-up failure is returned. The test then goes on and reports
        // its other checks too.
        auto committed = commit();
        if (committed) {
            ADD_FAILURE() << "the commit succeeded";
            return fail("the commit succeeded");
        }
        return std::move(committed.error());
    }

    std::optional<TransactionFolder> folder_;
    std::filesystem::path dir_;
};

TEST_F(CommitTest, PublishesEveryOpThenTheHistoryAndCleansUp) {
    game_.write("data/old.txt", "old");
    game_.write("gone.txt", "gone");
    // One op of each kind: replace a file, create one with its folders, delete one that exists,
    // and delete one that was never there. With the history that makes five.
    prepare({{"data/old.txt", "replaced"}, {"new/dir/file.txt", "created"}, {"gone.txt", {}}, {"never.txt", {}}});

    const auto committed = commit();
    ASSERT_TRUE(committed.has_value()) << full_text(committed.error());
    EXPECT_EQ(game_.read("data/old.txt"), "replaced");
    EXPECT_EQ(game_.read("new/dir/file.txt"), "created");
    EXPECT_FALSE(game_.exists("gone.txt"));
    EXPECT_FALSE(game_.exists("never.txt"));
    EXPECT_EQ(game_.read("TARVO RPG.dat"), "{\"last_patch_index\":1135}");

    EXPECT_EQ(active_status(), "completed");
    // The final status is saved to both files, so the manifest kept beside the backups also says
    // "completed".
    EXPECT_EQ(read_bytes(dir_ / "manifest.json"), read_bytes(repair_dir() / "active.json"));
    EXPECT_EQ(folder_names(dir_), (std::vector<std::string>{"backup", "manifest.json"}));
    // Destroying a folder value that still owned the folder would delete it here, backups
    // included.
    folder_.reset();
    EXPECT_TRUE(std::filesystem::exists(dir_ / "backup" / "0")) << "the folder is kept once the journal is saved";

    const auto files = events("commit_file");
    ASSERT_EQ(files.size(), 5u);
    EXPECT_EQ(files[0], (nlohmann::json{{"index", 1135},
                                        {"file", "data/old.txt"},
                                        {"before_sha256", sha_of("old")},
                                        {"after_sha256", sha_of("replaced")},
                                        {"backup", true}}));
    // Deleting an absent file still counts as an op and is logged, with both digests null and no
    // backup.
    EXPECT_EQ(files[3], (nlohmann::json{{"index", 1135},
                                        {"file", "never.txt"},
                                        {"before_sha256", nullptr},
                                        {"after_sha256", nullptr},
                                        {"backup", false}}));
    EXPECT_EQ(files[4].at("file"), "TARVO RPG.dat");
    EXPECT_EQ(events("patch_complete"),
              std::vector<nlohmann::json>{nlohmann::json({{"index", 1135}, {"backup", journal_.txn}, {"files", 5}})});
    EXPECT_TRUE(events("staging_cleanup_warning").empty());
}

// With no other ops, the history files are published in the order they were staged. Both start at
// 1134, because the expected index applies to each name in the list.
TEST_F(CommitTest, ATransactionOfHistoryFilesOnlyCommitsThemInOrder) {
    game_.write_history("Autopatch Tarvo.dat", 1134);
    const std::vector<std::string> both = {"Autopatch Tarvo.dat", "TARVO RPG.dat"};
    begin();
    for (const std::string& name : both) stage(dir_, name, encode_cache(1135));
    const auto committed = commit_stage(context(), *folder_, journal_, {both, 1134});
    ASSERT_TRUE(committed.has_value()) << full_text(committed.error());
    const auto files = events("commit_file");
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].at("file"), "Autopatch Tarvo.dat");
    EXPECT_EQ(files[1].at("file"), "TARVO RPG.dat");
    EXPECT_EQ(active_status(), "completed");
}

TEST_F(CommitTest, AHistoryChangedBeforeTheJournalIsSavedChangesNothing) {
    prepare({{"a.txt", "new"}});
    // Another program moves the history to 1135 after staging, so the expected 1134 no longer
    // matches.
    game_.write_history("TARVO RPG.dat", 1135);
    const auto committed = commit();
    ASSERT_FALSE(committed.has_value());
    // The text stands alone, without the rollback message around it: nothing had been published,
    // so there was nothing to undo.
    EXPECT_EQ(full_text(committed.error()), "STATE_CONCURRENT_CHANGE: TARVO RPG.dat");
    EXPECT_FALSE(game_.exists("a.txt"));
    EXPECT_FALSE(game_.exists(".tarvo-repair/active.json"));
    folder_.reset();
    EXPECT_FALSE(std::filesystem::exists(dir_)) << "the unsaved transaction folder is still temporary";
}

// The commit keeps a new executable open for the rest of the run; the rollback must still take
// its name away, although the file itself lives on until that handle is closed.
TEST_F(CommitTest, ARollbackRemovesANewExecutableThatTheCommitHoldsOpen) {
    game_.write("c.txt", "c old");
    prepare({{"Tarvo Launcher Updater.exe", "MZ new updater"}, {"c.txt", "c new"}});
    // The edit makes op 1 fail after op 0 has published the updater, which is the moment when the
    // rollback meets a file that is held open.
    game_.write("c.txt", "edited by another program");

    const Failure failure = failed_commit();
    EXPECT_EQ(outer_text(failure), ROLLED_BACK) << full_text(failure);
    EXPECT_EQ(held_.size(), 1u) << "the published updater stays held";
    EXPECT_FALSE(game_.exists("Tarvo Launcher Updater.exe"));
    EXPECT_EQ(active_status(), "rolled_back");
}

TEST_F(CommitTest, AFileEditedSinceStagingRollsBackWhatWasPublished) {
    game_.write("b.txt", "b old");
    game_.write("c.txt", "c old");
    prepare({{"a.txt", "a new"}, {"b.txt", "b new"}, {"c.txt", "c new"}});
    game_.write("c.txt", "edited by another program");

    const Failure failure = failed_commit();
    // The rollback message wraps the reason, and the file named is the one whose content no longer
    // matches the digest taken at staging.
    EXPECT_EQ(error_chain(failure), (std::vector<std::string>{ROLLED_BACK, "COMMIT_CONCURRENT_CHANGE: c.txt"}));
    // Undoing depends on what was there before: "a.txt" did not exist and is removed, while
    // "b.txt" gets its backup back.
    EXPECT_FALSE(game_.exists("a.txt"));
    EXPECT_EQ(game_.read("b.txt"), "b old");
    EXPECT_EQ(game_.read("c.txt"), "edited by another program") << "the op that was never reached is left alone";
    EXPECT_EQ(game_.read("TARVO RPG.dat"), "{\"last_patch_index\":1134}");
    EXPECT_EQ(active_status(), "rolled_back");
    // The event is about the commit alone, so its chain lacks the rollback message that the
    // returned failure has on top.
    EXPECT_EQ(events("commit_failure").at(0).at("error_chain"),
              nlohmann::json::array({"COMMIT_CONCURRENT_CHANGE: c.txt"}));
    // Two of the four staged ops were published, "a.txt" and "b.txt". The edited "c.txt" and the
    // history after it were not reached and get no event.
    EXPECT_EQ(events("rollback_file").size(), 2u);
    // A finished rollback is cleaned up like a finished commit: the working folders go, and the
    // backups and manifest stay.
    EXPECT_EQ(folder_names(dir_), (std::vector<std::string>{"backup", "manifest.json"}));
}

TEST_F(CommitTest, ADamagedStageFileIsFoundBeforeItsTargetIsTouched) {
    game_.write("a.txt", "a old");
    game_.write("b.txt", "b old");
    prepare({{"a.txt", "a new"}, {"b.txt", "b new"}});
    // Stage file 1 belongs to "b.txt". It is changed after its digest was recorded, so op 0 is
    // published before the mismatch is found.
    game_.write(relative_to_game(numbered_file(dir_, kStageFolder, 1)), "b damaged");

    const Failure failure = failed_commit();
    EXPECT_EQ(error_chain(failure), (std::vector<std::string>{ROLLED_BACK, "STAGE_HASH_MISMATCH"}));
    EXPECT_EQ(game_.read("a.txt"), "a old");
    EXPECT_EQ(game_.read("b.txt"), "b old");
    // Only "a.txt" needed undoing. An event for "b.txt" would mean that its target had been
    // touched before the stage file was checked.
    EXPECT_EQ(events("rollback_file").size(), 1u);
}

// From the size on which a target is hashed while its stage file is, the checks hold as for small
// files, and a changed target still comes first.
struct LargeFileCase {
    const char* name;
    bool edit_target;
    bool damage_stage;
    std::vector<std::string> chain;  // empty: the commit succeeds
};

class LargeFileCommitTest : public CommitTest, public ::testing::WithParamInterface<LargeFileCase> {};

TEST_P(LargeFileCommitTest, IsCheckedBeforeItIsPublished) {
    const LargeFileCase& c = GetParam();
    // Both contents have the same length, one byte above the threshold. Putting the old content in
    // the stage file therefore leaves its size as it was, and only the digest can show the damage.
    const std::string old_content(kHashBesideMinimum + 1, 'o');
    const std::string new_content(kHashBesideMinimum + 1, 'n');
    game_.write("data.grf", old_content);
    prepare({{"data.grf", new_content}});
    // The edit adds one byte at the end, so the target differs from its recorded digest while the
    // rest of it is unchanged.
    if (c.edit_target) game_.write("data.grf", old_content + "x");
    if (c.damage_stage) game_.write(relative_to_game(numbered_file(dir_, kStageFolder, 0)), old_content);

    if (c.chain.empty()) {
        const auto committed = commit();
        ASSERT_TRUE(committed.has_value()) << full_text(committed.error());
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print both large contents when they
        // differ.
        EXPECT_TRUE(game_.read("data.grf") == new_content);
        return;
    }
    EXPECT_EQ(error_chain(failed_commit()), c.chain);
    // An edited target must keep the edit: the op failed before publication, so the rollback has
    // nothing to restore here.
    EXPECT_TRUE(game_.read("data.grf") == (c.edit_target ? old_content + "x" : old_content));
    EXPECT_EQ(active_status(), "rolled_back");
}

// "Both" fixes the order of the checks: with the target edited and the stage file damaged, the
// reported failure has to be the one about the target.
INSTANTIATE_TEST_SUITE_P(
    Cases, LargeFileCommitTest,
    ::testing::Values(LargeFileCase{"NothingChanged", false, false, {}},
                      LargeFileCase{"TargetEdited", true, false, {ROLLED_BACK, "COMMIT_CONCURRENT_CHANGE: data.grf"}},
                      LargeFileCase{"StageDamaged", false, true, {ROLLED_BACK, "STAGE_HASH_MISMATCH"}},
                      LargeFileCase{"Both", true, true, {ROLLED_BACK, "COMMIT_CONCURRENT_CHANGE: data.grf"}}),
    [](const ::testing::TestParamInfo<LargeFileCase>& case_info) { return std::string(case_info.param.name); });

// A stage file that is gone cannot be hashed: that failure is the commit's, as any hashing failure.
TEST_F(CommitTest, AMissingStageFileFailsItsHashing) {
    game_.write("a.txt", "a old");
    game_.write("b.txt", "b old");
    prepare({{"a.txt", "a new"}, {"b.txt", "b new"}});
    const std::filesystem::path missing = numbered_file(dir_, kStageFolder, 1);
    std::filesystem::remove(missing);

    const Failure failure = failed_commit();
    const auto chain = error_chain(failure);
    // Three links: the rollback message, HASH_OPEN with the path of the stage file, and the system
    // error below it. The size is asserted first because the entries are read by position.
    ASSERT_EQ(chain.size(), 3u) << full_text(failure);
    EXPECT_EQ(chain[0], ROLLED_BACK);
    EXPECT_EQ(chain[1], "HASH_OPEN: " + platform::path_to_text(missing));
    EXPECT_EQ(os_codes(failure).size(), 1u);
    EXPECT_EQ(game_.read("a.txt"), "a old");
    EXPECT_EQ(game_.read("b.txt"), "b old");
    EXPECT_EQ(active_status(), "rolled_back");
}

TEST_F(CommitTest, AFailedPublicationRollsBackEveryEarlierOp) {
    game_.write("a.txt", "a old");
    prepare({{"a.txt", "a new"}, {"sub/b.txt", "b new"}});
    // The folder that would hold the new file is now a file.
    game_.write("sub", "in the way");

    const Failure failure = failed_commit();
    const auto chain = error_chain(failure);
    ASSERT_EQ(chain.size(), 3u) << full_text(failure);
    EXPECT_EQ(chain[0], ROLLED_BACK);
    // The stage file is intact and the target does not exist, so both checks pass and the failure
    // comes from the publication step, with the system's error as the last link.
    EXPECT_EQ(chain[1], "COMMIT_REPLACE: sub/b.txt");
    EXPECT_EQ(os_codes(failure).size(), 1u);
    EXPECT_EQ(game_.read("a.txt"), "a old");
    EXPECT_EQ(game_.read("sub"), "in the way");
    EXPECT_EQ(active_status(), "rolled_back");
}

TEST_F(CommitTest, ARollbackThatCannotProceedLeavesTheJournalApplying) {
    game_.write("a.txt", "a old");
    prepare({{"a.txt", "a new"}, {"sub/b.txt", "b new"}});
    // Makes op 1 fail, so that a rollback of op 0 is needed at all.
    game_.write("sub", "in the way");
    // Backup 0 is the old content of "a.txt". With its digest wrong, the rollback refuses to
    // restore from it.
    game_.write(relative_to_game(numbered_file(dir_, kBackupFolder, 0)), "lost backup");

    const Failure failure = failed_commit();
    const auto chain = error_chain(failure);
    ASSERT_GE(chain.size(), 2u);
    EXPECT_EQ(chain[0], "ROLLBACK_INCOMPLETE: BACKUP_HASH_MISMATCH: a.txt; backups preservados; nao abrir jogo");
    EXPECT_EQ(chain[1], "COMMIT_REPLACE: sub/b.txt");
    // The new content stays in place: a backup that does not match its digest is not written over
    // the published file.
    EXPECT_EQ(game_.read("a.txt"), "a new");
    EXPECT_EQ(active_status(), "applying") << "the next run retries the recovery";
}

TEST_F(CommitTest, ACompletedJournalThatCannotBeSavedLeavesEveryOpReached) {
    game_.write("a.txt", "a old");
    // Uses a folder that is already kept and calls commit_transaction directly, below
    // commit_stage, so no rollback follows and the state at the moment of failure can be examined.
    const std::filesystem::path dir = new_transaction(1135);
    stage(dir, "a.txt", "a new");
    stage(dir, "b.txt", "b new");
    save(journal_);
    // "active.json" can no longer be replaced.
    std::filesystem::remove(repair_dir() / "active.json");
    // A folder with something in it takes the journal's name, so the file cannot be put in its
    // place. The removal before it is needed because a folder cannot be created over a file.
    std::filesystem::create_directories(repair_dir() / "active.json" / "blocked");

    const TransactionContext transaction = context();
    CommitContext commit{transaction, journal_, dir};
    const auto committed = commit_transaction(commit);
    ASSERT_FALSE(committed.has_value());
    EXPECT_EQ(outer_text(committed.error()), "JOURNAL_SAVE");
    // Both ops count as reached although the commit failed: only the save of the "completed"
    // status went wrong, after the last publication. A caller that rolls back has to cover both.
    EXPECT_EQ(commit.reached, 2u);
    EXPECT_EQ(game_.read("b.txt"), "b new");
}

}  // namespace
}  // namespace tarvo::test
