#include "run_log.h"

#include <regex>

#include <gtest/gtest.h>

#include "platform/environment.h"
#include "platform/file_system.h"
#include "platform/program.h"
#include "platform/text.h"
#include "support/client_folder.h"

namespace tarvo::test {
namespace {

// A log this test caused in the user's temporary folder is removed again.
struct RemoveAfterwards {
    std::filesystem::path path;
    ~RemoveAfterwards() { static_cast<void>(platform::delete_file(path)); }
};

void expect_log_name(const std::filesystem::path& path) {
    const std::string name = platform::path_to_text(path.filename());
    std::smatch match;
    ASSERT_TRUE(std::regex_match(name, match, std::regex(R"(repair-([0-9]+)-([0-9]+)\.jsonl)"))) << name;
    EXPECT_GT(std::stoull(match[1]), 1'600'000'000'000ULL);
    EXPECT_EQ(match[2], std::to_string(platform::current_process_id()));
}

std::filesystem::path temporary_logs() {
    const auto temporary = platform::temporary_folder();
    EXPECT_TRUE(temporary.has_value());
    return *temporary / "TarvoRepair" / "logs";
}

TEST(RunLog, ClientFolderKeepsItsOwnLog) {
    const ClientFolder folder;
    const Result<EventLog> log = open_run_log(folder.root());
    ASSERT_TRUE(log.has_value()) << full_text(log.error());
    EXPECT_EQ(log->path().parent_path(), folder.path(".tarvo-repair/logs"));
    expect_log_name(log->path());
    EXPECT_TRUE(platform::entry_metadata(log->path()).has_value());
}

TEST(RunLog, OtherFoldersLogInTheTemporaryFolder) {
    const ClientFolder folder(ClientFolder::Contents::empty);
    folder.write("DATA.INI", ClientFolder::kDataIniBytes);  // half a client is no client
    const Result<EventLog> log = open_run_log(folder.root());
    ASSERT_TRUE(log.has_value()) << full_text(log.error());
    const RemoveAfterwards cleanup{log->path()};
    EXPECT_EQ(log->path().parent_path(), temporary_logs());
    expect_log_name(log->path());
    EXPECT_FALSE(folder.exists(".tarvo-repair"));
}

TEST(RunLog, FallsBackToTheTemporaryFolderWhenTheGameFolderRefuses) {
    const ClientFolder folder;
    folder.write(".tarvo-repair", "a file where the working folder belongs");
    const Result<EventLog> log = open_run_log(folder.root());
    ASSERT_TRUE(log.has_value()) << full_text(log.error());
    const RemoveAfterwards cleanup{log->path()};
    EXPECT_EQ(log->path().parent_path(), temporary_logs());
}

}  // namespace
}  // namespace tarvo::test
