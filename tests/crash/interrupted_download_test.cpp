// A real repair run ended halfway through writing the patch it downloads (the fault layer tears the
// write and ends the run) keeps the bytes it wrote in the patch's part file, beside its sidecar.
// The next run asks the server only for the rest, and the client ends exactly patched.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "patch_run_fixture.h"

namespace tarvo::test {
namespace {

namespace fs = std::filesystem;

class InterruptedDownload : public PatchRunTest {
protected:
    void SetUp() override { prepare(PatchKind::loose_files); }
};

TEST_F(InterruptedDownload, NextRunContinuesFromTheBytesKept) {
    const FileCall* part_write = nullptr;
    for (const FileCall& call : clean_calls())
        if (call.kind == "write" && call.path == ".tarvo-repair/downloads/crash-patch.thor.part") {
            part_write = &call;
            break;
        }
    ASSERT_NE(part_write, nullptr) << "the patch is written to its part file";
    const fs::path game = fresh_client();
    const fs::path downloads = game / ".tarvo-repair" / "downloads";

    const ToolRun ended = run_tool(game, {"--yes"}, {{part_write->number, "torn"}});
    ASSERT_TRUE(ended.crashed()) << ended.output();
    ASSERT_TRUE(fs::exists(downloads / "crash-patch.thor.part.json"));
    const std::uintmax_t kept = fs::file_size(downloads / "crash-patch.thor.part");
    ASSERT_GT(kept, 0u);

    const ToolRun again = run_tool(game, {"--yes"});
    ASSERT_TRUE(again.succeeded()) << again.output();
    EXPECT_EQ(snapshot(game), after());
    std::ifstream log(again.log_path);
    std::string line;
    std::vector<nlohmann::json> resumed;
    while (std::getline(log, line)) {
        const nlohmann::json record = nlohmann::json::parse(line);
        if (record.at("stage") == "download_resumed") resumed.push_back(record.at("details"));
    }
    ASSERT_EQ(resumed.size(), 1u);
    EXPECT_EQ(resumed[0].at("attempt"), 1);
    EXPECT_EQ(resumed[0].at("offset"), kept);
    for (const char* left : {"crash-patch.thor.part", "crash-patch.thor.part.json"})
        EXPECT_FALSE(fs::exists(downloads / left));
}

}  // namespace
}  // namespace tarvo::test
