// The run's patch-list stage against the loopback HTTPS server.
#include "server/patch_list_stage.h"

#include <gtest/gtest.h>

#include "server/download.h"
#include "server_fixture.h"

namespace tarvo::test {
namespace {

// Runs the patch-list stage as a whole: publish() puts a list on the test server and returns its
// base address, and the stage is judged by its console line, the parsed entries and the saved
// file. The success case then downloads a patch through the returned client, and the failure case
// checks that the parser's error passes through without an added prefix.
class PatchListStageTest : public ServerTest {
protected:
    // A base address of its own ending in "direzuzu/", with `list` as its "plist.txt".
    std::string publish(std::string_view list) {
        const std::string folder = test::HttpsTestServer::unique_name("") + "/direzuzu";
        server_.put(folder + "/plist.txt", list);
        return server_.url("ok/" + folder + "/");
    }
};

TEST_F(PatchListStageTest, AnnouncesItselfFetchesTheListAndKeepsTheClient) {
    const std::string base = publish("1 a.thor\n2 b.thor\n");
    ::testing::internal::CaptureStdout();
    auto access = fetch_official_patch_list(base, folder_.root(), *log_);
    // Ends the capture before the first ASSERT, which would leave the test and keep standard
    // output redirected.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Consultando atualizacoes oficiais por HTTPS...\n");
    ASSERT_TRUE(access) << full_text(access.error());
    EXPECT_EQ(access->manifest.entries, (std::vector<ManifestEntry>{{"a.thor", 1}, {"b.thor", 2}}));
    EXPECT_EQ(folder_.read("downloads/plist.txt"), "1 a.thor\n2 b.thor\n");

    const std::string patch = serve("patch bytes");
    // A second transfer through access->client shows that the client outlives the stage that made
    // it.
    Status again = download_file(access->client, server_.url("ok/" + patch), downloads() / patch, *log_, kPauseStep);
    ASSERT_TRUE(again) << full_text(again.error());
}

TEST_F(PatchListStageTest, ListFailuresEndTheStageUnchanged) {
    ::testing::internal::CaptureStdout();
    auto access = fetch_official_patch_list(publish("1 a.thor\n1 b.thor\n"), folder_.root(), *log_);
    ::testing::internal::GetCapturedStdout();
    ASSERT_FALSE(access);
    EXPECT_EQ(full_text(access.error()), "MANIFEST_ORDER: indice repetido/fora de ordem");
}

}  // namespace
}  // namespace tarvo::test
