// Windows refuses to replace the file of a running program (access denied) but lets it be renamed.
// Publishing over a running client therefore moves its file aside, to "retired" during a commit
// and to "rollback_retired" during a rollback, and puts the new file under the client's name while
// the running program keeps its old file under the new name.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/file_errors.h"
#include "platform/file_system.h"
#include "running_client_fixture.h"
#include "transaction/commit/copy_replace.h"

namespace tarvo::test {
namespace {

class RetireRunningTest : public RunningClientTest {
protected:
    std::vector<std::string> cleanup_warnings() const {
        std::vector<std::string> texts;
        for (const auto& details : events("staging_cleanup_warning")) texts.push_back(details.at("display"));
        return texts;
    }
};

// Every other case below rests on this: if the system let the running file be replaced, the
// retirement path would never be taken and those cases would fail rather than pass unseen.
TEST_F(RetireRunningTest, TheSystemRefusesToReplaceARunningProgramButLetsItBeRenamed) {
    const auto other = game_.write("other.bin", "other");
    const auto replaced = platform::rename_replace(other, game_.path("kelmon.exe"));
    ASSERT_FALSE(replaced.has_value()) << "this system replaces a running program's file";
    EXPECT_TRUE(platform::is_access_denied(replaced.error())) << "os error " << replaced.error().code;
    EXPECT_EQ(game_.read("kelmon.exe"), old_client_);

    ASSERT_TRUE(platform::rename_no_replace(game_.path("kelmon.exe"), game_.path("moved.exe")).has_value());
    EXPECT_EQ(game_.read("moved.exe"), old_client_);
}

enum class RetirePath { none, free, taken };

struct RunningCase {
    const char* label;
    const char* running;      // the program started in the game folder besides "kelmon.exe"
    const char* destination;  // the name published over
    RetirePath retire;
    const char* failure;  // outermost failure text; empty when the publication succeeds
};

void PrintTo(const RunningCase& c, std::ostream* out) { *out << c.label; }

class RetireRunningCaseTest : public RetireRunningTest, public ::testing::WithParamInterface<RunningCase> {};

TEST_P(RetireRunningCaseTest, PublishesOverTheRunningFileOnlyByRetiringAGameExecutable) {
    const RunningCase& c = GetParam();
    if (std::string(c.running) != "kelmon.exe") {
        game_.write(c.running, old_client_);
        start(c.running);
    }
    if (c.retire == RetirePath::taken) game_.write("retired/0", "earlier");
    const auto source = game_.write("source.bin", new_client_);
    const std::optional<std::filesystem::path> retire =
        c.retire == RetirePath::none ? std::nullopt : std::optional(game_.path("retired/0"));

    auto published = copy_file_replace(source, game_.path(c.destination), retire);

    if (*c.failure == '\0') {
        ASSERT_TRUE(published.has_value()) << full_text(published.error());
        EXPECT_TRUE(published->is_open());
        EXPECT_EQ(game_.read(c.destination), new_client_);
        EXPECT_EQ(game_.read("retired/0"), old_client_) << "the running program keeps its file";
    } else {
        ASSERT_FALSE(published.has_value());
        EXPECT_EQ(outer_text(published.error()), c.failure) << full_text(published.error());
        EXPECT_EQ(game_.read(c.destination), old_client_);
        if (c.retire == RetirePath::taken) {
            EXPECT_EQ(game_.read("retired/0"), "earlier");
        }
    }
    // A name published in other letter case replaces the old name: the old file was moved away.
    std::vector<std::string> expected = {"DATA.INI", c.destination, "logs", "source.bin"};
    if (std::string(c.running) != "kelmon.exe") expected.push_back("kelmon.exe");
    if (*c.failure == '\0' || c.retire == RetirePath::taken) expected.push_back("retired");
    std::ranges::sort(expected);
    EXPECT_EQ(folder_names(game_.root()), expected) << "no temporary file is left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Table, RetireRunningCaseTest,
    ::testing::Values(
        RunningCase{"ClientRetired", "kelmon.exe", "kelmon.exe", RetirePath::free, ""},
        RunningCase{"NameComparedIgnoringCase", "kelmon.exe", "KELMON.EXE", RetirePath::free, ""},
        RunningCase{"LauncherRetired", "TARVO RPG.exe", "TARVO RPG.exe", RetirePath::free, ""},
        RunningCase{"ClientWithoutRetirePath", "kelmon.exe", "kelmon.exe", RetirePath::none,
                    "EXE_RETIRE_PATH_REQUIRED"},
        RunningCase{"RetirePathTaken", "kelmon.exe", "kelmon.exe", RetirePath::taken, "EXE_RETIRE_ALREADY_EXISTS"},
        RunningCase{"OtherProgramNeverRetired", "helper.exe", "helper.exe", RetirePath::free, "COPY_REPLACE"}),
    [](const ::testing::TestParamInfo<RunningCase>& param) { return std::string(param.param.label); });

TEST_F(RetireRunningTest, CommitRetiresTheRunningClientAndRollbackRestoresIt) {
    const std::filesystem::path dir = client_transaction();
    const auto committed = commit_all(dir);
    ASSERT_TRUE(committed.has_value()) << full_text(committed.error());
    EXPECT_EQ(game_.read("kelmon.exe"), new_client_);
    EXPECT_EQ(read_bytes(dir / "retired" / "0"), old_client_);

    // The published client is no longer held, so the rollback replaces it in place.
    const auto rolled_back = roll_back_all(dir);
    ASSERT_TRUE(rolled_back.has_value()) << full_text(rolled_back.error());
    EXPECT_EQ(game_.read("kelmon.exe"), old_client_);
    EXPECT_EQ(active_status(), "rolled_back");
    EXPECT_FALSE(std::filesystem::exists(dir / "rollback_retired"));
    EXPECT_EQ(held_.size(), 1u) << "the restored client is held open";

    // The old client still runs from "retired": the cleanup cannot delete it, warns and stops.
    const auto warnings = cleanup_warnings();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("(os error 5)"), std::string::npos) << warnings[0];
    EXPECT_EQ(folder_names(dir / "retired"), std::vector<std::string>{"0"});
    EXPECT_EQ(folder_names(dir), (std::vector<std::string>{"backup", "manifest.json", "retired"}));
}

TEST_F(RetireRunningTest, RollbackRetiresANewClientStartedAfterTheCommit) {
    const std::filesystem::path dir = client_transaction();
    const auto committed = commit_all(dir);
    ASSERT_TRUE(committed.has_value()) << full_text(committed.error());
    start("kelmon.exe");

    const auto rolled_back = roll_back_all(dir);
    ASSERT_TRUE(rolled_back.has_value()) << full_text(rolled_back.error());
    EXPECT_EQ(game_.read("kelmon.exe"), old_client_);
    EXPECT_EQ(read_bytes(dir / "rollback_retired" / "0"), new_client_);
    EXPECT_EQ(read_bytes(dir / "retired" / "0"), old_client_);
    EXPECT_EQ(events("rollback_file").size(), 1u);
    EXPECT_EQ(cleanup_warnings().size(), 1u) << "both moved-aside clients still run";
}

}  // namespace
}  // namespace tarvo::test
