// A file whose metadata cannot be read is not an absent file. The preloaded file call library of
// the crash tests makes the metadata queries of one path fail with EACCES while the file stays in
// place; the journal, staging, commit and recovery must then fail with that error instead of
// overwriting, deleting, keeping or forgetting what they could not see.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/file_system.h"
#include "platform/os_error.h"
#include "transaction/commit/commit.h"
#include "transaction/rollback/recovery.h"
#include "transaction_fixture.h"

namespace tarvo::test {
namespace {

const std::string kDenied = "Permission denied (os error " + std::to_string(EACCES) + ")";

// While it lives, the metadata queries of `path` fail with EACCES once the first `passed` of them
// went through (the link check of a path rule queries the same path first).
class MetadataFault {
public:
    MetadataFault(const std::filesystem::path& path, int passed) {
        const std::string value = std::to_string(EACCES) + ":" + std::to_string(passed) + ":" + path.string();
        ::setenv("TARVO_METADATA_FAULT", value.c_str(), 1);
    }
    MetadataFault(const MetadataFault&) = delete;
    MetadataFault& operator=(const MetadataFault&) = delete;
    ~MetadataFault() { ::unsetenv("TARVO_METADATA_FAULT"); }
};

class UnreadableMetadataTest : public TransactionTest {
protected:
    void SetUp() override {
        TransactionTest::SetUp();
        // Without the preloaded library nothing here would fail at all.
        const auto probe = game_.write("probe.txt", "probe");
        const MetadataFault fault(probe, 0);
        const auto metadata = platform::entry_metadata(probe);
        ASSERT_FALSE(metadata.has_value()) << "the file call library is not preloaded";
        ASSERT_EQ(metadata.error().code, EACCES);
    }

    Status commit(const std::filesystem::path& dir) {
        const TransactionContext transaction = context();
        CommitContext commit{transaction, journal_, dir};
        return commit_transaction(commit);
    }

    Status recover() { return recover_transaction(context()); }
};

TEST_F(UnreadableMetadataTest, AnUnfinishedJournalThatCannotBeSeenIsNotTakenForNone) {
    new_transaction(1135);
    save(journal_);
    const MetadataFault fault(repair_dir() / "active.json", 1);
    const auto loaded = load_journal(repair_dir());
    ASSERT_FALSE(loaded.has_value()) << "the journal was taken for absent";
    EXPECT_EQ(full_text(loaded.error()), kDenied);
    EXPECT_EQ(active_status(), "applying");
}

TEST_F(UnreadableMetadataTest, StagingRefusesAFileItCannotBackUp) {
    game_.write("a.txt", "old");
    const std::filesystem::path dir = new_transaction(7);
    const std::filesystem::path stage_path = numbered_file(dir, kStageFolder, 0);
    const auto after = write_file_atomic(stage_path, "new");
    ASSERT_TRUE(after.has_value());
    const MetadataFault fault(game_.path("a.txt"), 1);
    const auto recorded = record_op(context(), dir, "a.txt", journal_, *after);
    ASSERT_FALSE(recorded.has_value()) << "recorded without a backup";
    EXPECT_EQ(full_text(recorded.error()), kDenied);
    EXPECT_TRUE(journal_.ops.empty());
    EXPECT_TRUE(folder_names(dir / "backup").empty());
}

TEST_F(UnreadableMetadataTest, CommitDoesNotPublishOverAFileItCannotSee) {
    const std::filesystem::path dir = new_transaction(7);
    stage(dir, "new.txt", "patch content");
    game_.write("new.txt", "written by somebody else since");
    save(journal_);
    const MetadataFault fault(game_.path("new.txt"), 1);
    const auto committed = commit(dir);
    ASSERT_FALSE(committed.has_value()) << "published over the unseen file";
    EXPECT_EQ(full_text(committed.error()), kDenied);
    EXPECT_EQ(game_.read("new.txt"), "written by somebody else since");
}

TEST_F(UnreadableMetadataTest, CommitDoesNotTakeAFileItCannotSeeForDeleted) {
    game_.write("old.txt", "to be deleted");
    const std::filesystem::path dir = new_transaction(7);
    stage(dir, "old.txt", std::nullopt);
    save(journal_);
    // The path rule and the before check look first; the deletion's own look fails.
    const MetadataFault fault(game_.path("old.txt"), 2);
    const auto committed = commit(dir);
    ASSERT_FALSE(committed.has_value()) << "committed while the file stayed";
    EXPECT_EQ(full_text(committed.error()), "COMMIT_REMOVE: old.txt: " + kDenied);
    EXPECT_EQ(game_.read("old.txt"), "to be deleted");
}

TEST_F(UnreadableMetadataTest, RecoveryStopsAtAFileItCannotSee) {
    const std::filesystem::path dir = new_transaction(7);
    stage(dir, "two.txt", "two new");
    save(journal_);
    game_.write("two.txt", "two new");  // published before the process stopped
    {
        const MetadataFault fault(game_.path("two.txt"), 1);
        const auto recovered = recover();
        ASSERT_FALSE(recovered.has_value()) << "recovered past the unseen file";
        EXPECT_EQ(full_text(recovered.error()), kDenied);
    }
    EXPECT_EQ(active_status(), "applying");
    EXPECT_EQ(game_.read("two.txt"), "two new");
    EXPECT_TRUE(events("rollback_start").empty());
}

TEST_F(UnreadableMetadataTest, RollbackDoesNotTakeACreatedFileItCannotSeeForRemoved) {
    const std::filesystem::path dir = new_transaction(7);
    stage(dir, "two.txt", "two new");
    save(journal_);
    game_.write("two.txt", "two new");
    {
        // Validation and the restore's own path rule and state look first; the removal's fails.
        const MetadataFault fault(game_.path("two.txt"), 4);
        const auto recovered = recover();
        ASSERT_FALSE(recovered.has_value()) << "rolled back while the created file stayed";
        EXPECT_EQ(full_text(recovered.error()), "ROLLBACK_REMOVE_CREATED: two.txt: " + kDenied);
    }
    EXPECT_EQ(active_status(), "applying");
    EXPECT_EQ(game_.read("two.txt"), "two new");
    // Once the file can be seen again, the next recovery finishes the rollback.
    ASSERT_TRUE(recover().has_value());
    EXPECT_FALSE(game_.exists("two.txt"));
    EXPECT_EQ(active_status(), "rolled_back");
}

}  // namespace
}  // namespace tarvo::test
