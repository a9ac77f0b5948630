// Linux refuses only to open a running program's file for writing (ETXTBSY); renaming another
// file over it is allowed. Publishing over a running client therefore replaces it directly and
// the retirement path of Windows is never taken here.

#include <gtest/gtest.h>

#include "running_client_fixture.h"
#include "transaction/commit/copy_replace.h"

namespace tarvo::test {
namespace {

class RetireRunningTest : public RunningClientTest {};

TEST_F(RetireRunningTest, ARunningClientIsReplacedInPlace) {
    const auto source = game_.write("new.bin", new_client_);
    auto published = copy_file_replace(source, game_.path("kelmon.exe"), std::nullopt);
    ASSERT_TRUE(published.has_value()) << full_text(published.error());
    EXPECT_EQ(game_.read("kelmon.exe"), new_client_);
}

TEST_F(RetireRunningTest, CommitAndRollbackReplaceTheRunningClientWithoutRetiring) {
    const std::filesystem::path dir = client_transaction();
    const auto committed = commit_all(dir);
    ASSERT_TRUE(committed.has_value()) << full_text(committed.error());
    EXPECT_EQ(game_.read("kelmon.exe"), new_client_);
    EXPECT_FALSE(std::filesystem::exists(dir / "retired"));

    const auto rolled_back = roll_back_all(dir);
    ASSERT_TRUE(rolled_back.has_value()) << full_text(rolled_back.error());
    EXPECT_EQ(game_.read("kelmon.exe"), old_client_);
    EXPECT_FALSE(std::filesystem::exists(dir / "rollback_retired"));
    EXPECT_TRUE(events("staging_cleanup_warning").empty());
}

}  // namespace
}  // namespace tarvo::test
