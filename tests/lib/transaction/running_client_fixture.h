#pragma once
// A game folder whose "kelmon.exe" is a real program, running while the test publishes over it.

#include <string>
#include <vector>

#include "support/processes/child_process.h"
#include "transaction/commit/commit.h"
#include "transaction/rollback/recovery.h"
#include "transaction_fixture.h"

namespace tarvo::test {

class RunningClientTest : public TransactionTest {
protected:
    void SetUp() override {
        TransactionTest::SetUp();
        old_client_ = read_bytes(tarvo::test::idle_program_path());
        ASSERT_FALSE(old_client_.empty());
        // Trailing bytes after the image leave the program runnable and its digest different.
        new_client_ = old_client_ + "new client build";
        const auto client = game_.write("kelmon.exe", old_client_);
        std::filesystem::permissions(client, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
        start("kelmon.exe");
    }

    void TearDown() override { running_.clear(); }

    void start(const std::string& relative) {
        running_.push_back(tarvo::test::ChildProcess::start(game_.path(relative), {}));
        ASSERT_TRUE(running_.back().started()) << relative;
    }

    // Stages the new client as op 0 of a saved "applying" journal.
    std::filesystem::path client_transaction() {
        const std::filesystem::path dir = new_transaction(20);
        stage(dir, "kelmon.exe", new_client_);
        save(journal_);
        return dir;
    }

    // Commits with handles of its own, released on return so that the new client can be started.
    Status commit_all(const std::filesystem::path& dir) {
        HeldHandles commit_held;
        const TransactionContext transaction = context(commit_held);
        CommitContext commit{transaction, journal_, dir};
        auto committed = commit_transaction(commit);
        EXPECT_EQ(commit_held.size(), committed ? 1u : 0u) << "the published client is held open";
        return committed;
    }

    Status roll_back_all(const std::filesystem::path& dir) {
        return roll_back_transaction(context(), dir, journal_, journal_.ops.size());
    }

    std::string old_client_;
    std::string new_client_;
    std::vector<tarvo::test::ChildProcess> running_;
};

}  // namespace tarvo::test
