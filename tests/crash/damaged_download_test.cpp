// A download that reaches the disk damaged, made on purpose in a real repair run: the write of the
// patch list, then the write of the patch archive, puts its first byte in the file inverted. The
// damage must be found before the file takes its name, and the next attempt fetches it again, so
// the run goes on to the patched client.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "patch_run_fixture.h"

namespace tarvo::test {
namespace {

namespace fs = std::filesystem;

class DamagedDownload : public PatchRunTest {
protected:
    void SetUp() override { prepare(PatchKind::loose_files); }
};

TEST_F(DamagedDownload, IsFetchedAgainAndTheRunSucceeds) {
    // The patch list is the first file the run downloads; the patch is written to its part file.
    // (The part's sidecar is no download: a damaged one only keeps a later run from continuing.)
    std::vector<FileCall> download_writes;
    for (const FileCall& call : clean_calls())
        if (call.kind == "write" && call.path.starts_with(".tarvo-repair/downloads/") &&
            (download_writes.empty() || call.path.ends_with(".part")))
            download_writes.push_back(call);
    ASSERT_EQ(download_writes.size(), 2u) << "one write for the patch list and one for the patch";
    for (const FileCall& point : download_writes) {
        SCOPED_TRACE("damaged write at call " + std::to_string(point.number));
        const fs::path game = fresh_client();
        const ToolRun run = run_tool(game, {"--yes"}, {{point.number, "corrupt"}});
        ASSERT_TRUE(run.succeeded()) << run.output();
        EXPECT_EQ(snapshot(game), after());
        const std::vector<std::string> events = run.event_names();
        const auto failure = std::ranges::find(events, "download_failure");
        ASSERT_NE(failure, events.end());
        EXPECT_NE(std::find(failure, events.end(), "download_complete"), events.end());
        std::ifstream log(run.log_path);
        const std::string text((std::istreambuf_iterator<char>(log)), {});
        EXPECT_NE(text.find("DOWNLOAD_DISK_WRITE: conteudo relido difere do gravado"), std::string::npos);
    }
}

}  // namespace
}  // namespace tarvo::test
