// Fetching the patch list from the loopback HTTPS server into the working folder.
#include "server/fetch_manifest.h"

#include <gtest/gtest.h>

#include "server_fixture.h"

namespace tarvo::test {
namespace {

// Runs fetch_manifest against the test server and judges it by the parsed entries or the full
// error text. Each fetch() publishes under a base address of its own, so a list from an earlier
// call cannot answer, while the local copy lands in the same downloads/plist.txt. The mode leads
// the URL path and selects how the server answers, as in "status/404".
class FetchManifestTest : public ServerTest {
protected:
    // Publishes `list` as "plist.txt" below a base address of its own and fetches it.
    Result<Manifest> fetch(std::string_view list, std::string_view mode = "ok") {
        const std::string base = test::HttpsTestServer::unique_name("");
        server_.put(base + "/plist.txt", list);
        return fetch_manifest(*client_, server_.url(std::string(mode) + "/" + base + "/"), folder_.root(), *log_,
                              kPauseStep);
    }

    // A list of exactly `size` bytes: one row, then comment lines as filler.
    static std::string list_of_size(std::size_t size) {
        std::string list = "1 a.thor\n";
        while (list.size() + 100 <= size) list += "//" + std::string(97, 'x') + "\n";
        // The remainder must be at least 2, or the unsigned subtraction wraps. For 1048576 bytes,
        // the 9-byte row and 10485 lines of 100 bytes make 1048509, leaving "//" and 65 fillers.
        list += "//" + std::string(size - list.size() - 2, 'y');
        return list;
    }
};

TEST_F(FetchManifestTest, DownloadsTheListIntoTheWorkingFolderAndParsesIt) {
    const std::string list = "// official\r\n1 a.thor\r\n2 b.thor\r\n5 c.thor";
    auto manifest = fetch(list);
    ASSERT_TRUE(manifest) << full_text(manifest.error());
    EXPECT_EQ(manifest->entries, (std::vector<ManifestEntry>{{"a.thor", 1}, {"b.thor", 2}, {"c.thor", 5}}));
    EXPECT_EQ(folder_.read("downloads/plist.txt"), list);
    EXPECT_EQ(stages(), (std::vector<std::string>{"download_start", "http_response", "download_complete"}));
}

TEST_F(FetchManifestTest, SizeLimitIsOneMebibyteAndTheFileStays) {
    const std::string largest = list_of_size(1048576);
    ASSERT_EQ(largest.size(), 1048576u);
    auto accepted = fetch(largest);
    ASSERT_TRUE(accepted) << full_text(accepted.error());
    EXPECT_EQ(accepted->entries, (std::vector<ManifestEntry>{{"a.thor", 1}}));

    auto refused = fetch(list_of_size(1048577));
    ASSERT_FALSE(refused);
    EXPECT_EQ(full_text(refused.error()), "MANIFEST_SIZE_LIMIT");
    // The limit is applied to a list already on disk, and refusing it does not remove the
    // download.
    EXPECT_EQ(folder_.read("downloads/plist.txt").size(), 1048577u);
}

TEST_F(FetchManifestTest, ListFailuresComeBackAsTheyAre) {
    struct Case {
        std::string list;
        std::string mode;
        std::string failure;
    };
    // The first list also holds an accented name, which the parser refuses as MANIFEST_NAME, so
    // expecting MANIFEST_UTF8 pins the encoding check before the name check.
    const std::vector<Case> cases = {
        {"1 a.thor\n2 p\xC3\xA1tch.thor\xFF\n", "ok", "MANIFEST_UTF8: stream did not contain valid UTF-8"},
        {"0 a.thor", "ok", "MANIFEST_ORDER: indice repetido/fora de ordem"},
        {"// nothing yet\n", "ok", "MANIFEST_EMPTY"},
        {"1 a.thor", "status/404", "DOWNLOAD_RETRIES_EXHAUSTED: HTTP_STATUS: 404"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failure);
        auto manifest = fetch(c.list, c.mode);
        ASSERT_FALSE(manifest);
        EXPECT_EQ(full_text(manifest.error()), c.failure);
    }
}

}  // namespace
}  // namespace tarvo::test
