// Downloads against the loopback HTTPS server, which answers normally or misbehaves on purpose.
#include "server/download.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "platform/file_errors.h"
#include "platform/sha256.h"
#include "server_fixture.h"

namespace tarvo::test {
namespace {

using Listener = test::HttpsTestServer::Listener;

// Adds shorthands to the server fixture: a download into its downloads folder, the content that
// arrived there, and the logged details of one stage.
class DownloadTest : public ServerTest {
protected:
    Status download(const std::string& url, const std::string& name) {
        return download_file(*client_, url, downloads() / name, *log_, kPauseStep);
    }

    std::string read_download(const std::string& name) const { return folder_.read("downloads/" + name); }

    // Keeps the order of the log and returns an empty list when the stage never occurred. Callers
    // index it with at(), which throws on an empty list and so fails the test.
    std::vector<nlohmann::json> details_of(std::string_view stage) const {
        std::vector<nlohmann::json> found;
        for (const nlohmann::json& record : records())
            if (record.at("stage") == stage) found.push_back(record.at("details"));
        return found;
    }
};

TEST_F(DownloadTest, SmallFileCompletesInOneAttemptWithoutProgress) {
    const std::string content = pattern_bytes(1000);
    const std::string name = serve(content);
    const std::string url = server_.url("ok/" + name);

    ::testing::internal::CaptureStdout();
    Status result = download(url, name);
    // The capture has to end before the assertions, or their failure messages would be swallowed
    // with the console text.
    const std::string console = ::testing::internal::GetCapturedStdout();

    ASSERT_TRUE(result) << full_text(result.error());
    EXPECT_EQ(read_download(name), content);
    // The destination is the only entry, so no temporary file is left beside it.
    EXPECT_EQ(download_entries(), std::vector<std::string>{name});
    EXPECT_EQ(console, "");
    EXPECT_EQ(stages(), (std::vector<std::string>{"download_start", "http_response", "download_complete"}));
    EXPECT_EQ(details_of("download_start").at(0), (nlohmann::json{{"attempt", 1}, {"url", url}}));
    EXPECT_EQ(details_of("http_response").at(0),
              (nlohmann::json{{"attempt", 1}, {"content_length", 1000}, {"status", 200}}));
    const nlohmann::json complete = details_of("download_complete").at(0);
    EXPECT_EQ(complete.at("attempt"), 1);
    EXPECT_EQ(complete.at("bytes"), 1000);
    EXPECT_EQ(complete.at("sha256"), platform::sha256_hex(content));
    // A loopback transfer can take less than a millisecond, so 0 is a valid duration.
    EXPECT_GE(complete.at("duration_ms").get<std::int64_t>(), 0);
}

// With 20 MiB there are reports at about 8 and 16 MiB; the next would be due at 24, past the end.
// Completion adds no report of its own.
TEST_F(DownloadTest, LargeFileReportsProgressEveryEightMebibytes) {
    const std::string content = pattern_bytes(20 * 1048576);
    const std::string name = serve(content);

    ::testing::internal::CaptureStdout();
    Status result = download(server_.url("ok/" + name), name);
    const std::string console = ::testing::internal::GetCapturedStdout();

    ASSERT_TRUE(result) << full_text(result.error());
    EXPECT_EQ(read_download(name), content);
    // The carriage return lets each report overwrite the previous one on the same console line.
    // The amounts are whole mebibytes, so a few bytes beyond 8 or 16 do not show.
    EXPECT_EQ(console, "\rBaixando: 8 / 20 MB   \rBaixando: 16 / 20 MB   ");
    const std::vector<nlohmann::json> progress = details_of("download_progress");
    ASSERT_EQ(progress.size(), 2u);
    const std::uint64_t first = progress[0].at("bytes");
    const std::uint64_t second = progress[1].at("bytes");
    // Bytes arrive in reads of at most kDownloadReadChunk, so a report comes with the read that
    // crosses the mark and may overshoot it by less than one chunk. The second mark is counted
    // from the first report's byte count, not from a fixed 16 MiB.
    EXPECT_GE(first, 8u * 1048576);
    EXPECT_LT(first, 8u * 1048576 + kDownloadReadChunk);
    EXPECT_GE(second, first + 8u * 1048576);
    EXPECT_LT(second, first + 8u * 1048576 + kDownloadReadChunk);
    for (const nlohmann::json& event : progress) {
        EXPECT_EQ(event.at("attempt"), 1);
        EXPECT_EQ(event.at("expected"), 20 * 1048576);
    }
}

TEST_F(DownloadTest, ServerSendingMoreThanAnnouncedYieldsOnlyTheAnnouncedBytes) {
    const std::string content = pattern_bytes(1000);
    const std::string name = serve(content);
    Status result = download(server_.url("long/500/" + name), name);
    // The surplus must neither reach the file nor turn the attempt into a failure.
    ASSERT_TRUE(result) << full_text(result.error());
    EXPECT_EQ(read_download(name), content);
}

TEST_F(DownloadTest, EveryAttemptFailingEndsInRetriesExhaustedAndLeavesTheOldFile) {
    const std::string content = pattern_bytes(1000);
    const std::string name = serve(content);
    const std::string empty = serve("");
    struct Case {
        std::string url;
        // A set, because a connection cut after 600 of 1000 bytes may surface as a read error or
        // as a clean end with too few bytes, depending on how the close is seen.
        std::set<std::string> causes;  // any of these as the third attempt's failure
    };
    // Each kind of failure here is retried, even a 404 or a certificate that does not fit. The
    // redirect is reported as status 301 instead of being followed. Lengths 0 and 2147483649 lie
    // just outside the accepted range of 1 to 2147483648.
    const std::vector<Case> cases = {
        {server_.url("status/404/" + name), {"HTTP_STATUS: 404"}},
        {server_.url("redirect/" + name), {"HTTP_STATUS: 301"}},
        {server_.url("chunked/" + name), {"HTTP_LENGTH_MISSING"}},
        {server_.url("ok/" + empty), {"HTTP_LENGTH_LIMIT: 0"}},
        {server_.url("length/2147483649/" + name), {"HTTP_LENGTH_LIMIT: 2147483649"}},
        {server_.url("short/600/" + name), {"HTTP_BODY_READ", "DOWNLOAD_INCOMPLETE: recebido 600, esperado 1000"}},
        {server_.url("stall/300/" + name), {"HTTP_BODY_READ"}},
        {server_.url("silent/" + name), {"HTTP_REQUEST"}},
        {server_.url("ok/" + name, Listener::wrong_host), {"HTTP_REQUEST"}},
        {server_.url("ok/" + name, Listener::untrusted), {"HTTP_REQUEST"}},
    };
    const std::string target = "target.thor";
    // Written once for all cases: none may touch it, so the same text must still be there after
    // each round of three attempts.
    folder_.write("downloads/" + target, "previous complete file");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // The log grows across the cases, so only records from this position on belong to the
        // current one.
        const std::size_t records_before = records().size();
        Status result = download(c.url, target);
        ASSERT_FALSE(result);
        const std::vector<std::string> chain = error_chain(result.error());
        ASSERT_GE(chain.size(), 2u);
        EXPECT_EQ(chain[0], "DOWNLOAD_RETRIES_EXHAUSTED");
        // The returned error wraps the third attempt's failure, so the cause is second in the
        // chain. In the logged download_failure records it comes first, since a single attempt has
        // no wrapper.
        EXPECT_TRUE(c.causes.contains(chain[1])) << full_text(result.error());
        EXPECT_EQ(read_download(target), "previous complete file");
        EXPECT_EQ(download_entries(), std::vector<std::string>{target});

        std::vector<std::string> attempts;
        const std::vector<nlohmann::json> all = records();
        for (std::size_t i = records_before; i < all.size(); ++i) {
            const std::string stage = all[i].at("stage");
            if (stage == "download_start")
                attempts.push_back(std::to_string(all[i].at("details").at("attempt").get<int>()));
            if (stage == "download_failure") {
                attempts.push_back("failure");
                EXPECT_TRUE(c.causes.contains(all[i].at("details").at("error_chain").at(0).get<std::string>()));
            }
        }
        // Three starts, each closed by its own failure before the next begins.
        EXPECT_EQ(attempts, (std::vector<std::string>{"1", "failure", "2", "failure", "3", "failure"}));
    }
}

// 2147483648 is the largest accepted length, one below the 2147483649 refused above. The transfer
// itself still fails, because only 1000 bytes stand behind the announcement.
TEST_F(DownloadTest, LengthOfExactlyTwoGibibytesIsAccepted) {
    const std::string name = serve(pattern_bytes(1000));
    Status result = download(server_.url("length/2147483648/" + name), name);
    ASSERT_FALSE(result);
    // The announced length passes; the body then ends early (or the disk is too small for it).
    const std::string cause = error_chain(result.error()).at(1);
    // rfind with position 0 matches only at the start of the text, so a result other than 0 means
    // the cause is not the length limit.
    EXPECT_NE(cause.rfind("HTTP_LENGTH_LIMIT", 0), 0u) << full_text(result.error());
    EXPECT_TRUE(download_entries().empty());
}

TEST_F(DownloadTest, RetriesUntilTheServerAnswers) {
    const std::string content = pattern_bytes(5000);
    const std::string name = serve(content);
    // Two failed attempts use up all but the last of the three, so this is the latest point at
    // which a download can still succeed.
    Status result = download(server_.url("flaky/2/" + name), name);
    ASSERT_TRUE(result) << full_text(result.error());
    EXPECT_EQ(read_download(name), content);
    EXPECT_EQ(stages(), (std::vector<std::string>{"download_start", "http_response", "download_failure",
                                                  "download_start", "http_response", "download_failure",
                                                  "download_start", "http_response", "download_complete"}));
    EXPECT_EQ(details_of("download_complete").at(0).at("attempt"), 3);
}

// The last step, the rename over the destination, refused: here because a folder holds the
// destination's name. The complete temporary file goes away with the attempt, the folder stays as
// it was, and only an access-denied refusal (what Windows answers) is final at once.
TEST_F(DownloadTest, RefusedReplaceLeavesNoTemporaryFileBehind) {
    const std::string name = serve(pattern_bytes(1000));
    const std::string target = "target.thor";
    // Writing a file below the name creates the folder that blocks it.
    folder_.write("downloads/" + target + "/inside.txt", "kept");

    Status result = download(server_.url("ok/" + name), target);
    ASSERT_FALSE(result);
    const std::vector<std::string> chain = error_chain(result.error());
    const std::vector<std::int32_t> codes = os_codes(result.error());
    ASSERT_EQ(codes.size(), 1u) << full_text(result.error());
    // The system decides which error a rename onto a folder gives, so the expectations follow the
    // code actually received. Access denied ends after one attempt with DOWNLOAD_REPLACE
    // outermost; any other code runs through three attempts and gets the
    // DOWNLOAD_RETRIES_EXHAUSTED wrapper.
    const bool denied = platform::is_access_denied({codes[0]});
    const std::vector<std::string> expected =
        denied ? std::vector<std::string>{"DOWNLOAD_REPLACE", chain.back()}
               : std::vector<std::string>{"DOWNLOAD_RETRIES_EXHAUSTED", "DOWNLOAD_REPLACE", chain.back()};
    EXPECT_EQ(chain, expected);
    EXPECT_EQ(details_of("download_start").size(), denied ? 1u : 3u);
    // Completion may be logged only after the rename has succeeded.
    EXPECT_TRUE(details_of("download_complete").empty());

    EXPECT_EQ(download_entries(), std::vector<std::string>{target});
    EXPECT_EQ(read_download(target + "/inside.txt"), "kept");
}

// A folder this process may not create files in: read-only for its owner, or, for an account
// that ignores that (root), immutable where the file system offers it.
class LockedFolder {
public:
    // Tries the permission bits first and turns to chattr only if a file can still be created. If
    // that fails as well, immutable_ stays false and writable() stays true, which the test uses to
    // skip itself.
    explicit LockedFolder(std::filesystem::path path) : path_(std::move(path)) {
        std::filesystem::create_directory(path_);
        std::filesystem::permissions(path_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        if (writable()) immutable_ = std::system(("chattr +i '" + path_.string() + "' 2>/dev/null").c_str()) == 0;
    }
    // The immutable flag has to be cleared first, since it also blocks changes to the permissions.
    // Both are undone so that the surrounding folder can be deleted afterwards.
    ~LockedFolder() {
        if (immutable_) std::system(("chattr -i '" + path_.string() + "'").c_str());
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all);
    }
    // Creates a real file instead of reading the permission bits, which do not bind root. The
    // stream is a temporary and is closed before the probe is removed; when nothing was created,
    // the removal has nothing to do and its error is ignored.
    bool writable() const {
        const std::filesystem::path probe = path_ / "probe";
        const bool created = std::ofstream(probe).is_open();
        std::error_code ignored;
        std::filesystem::remove(probe, ignored);
        return created;
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    bool immutable_ = false;
};

TEST_F(DownloadTest, AccessDeniedIsNotRetried) {
    const LockedFolder locked(downloads() / "locked");
    if (locked.writable()) GTEST_SKIP() << "no way to deny this account the creation of files here";
    const std::string name = serve(pattern_bytes(1000));
    Status result = download_file(*client_, server_.url("ok/" + name), locked.path() / name, *log_, kPauseStep);
    ASSERT_FALSE(result);
    // No retry wrapper stands in front, and the log shows a single attempt. The http_response
    // record before the failure shows that the temporary file is created only after the server has
    // answered, and the refusal shows that it belongs in the destination's own folder.
    EXPECT_EQ(error_chain(result.error()).at(0), "DOWNLOAD_TEMP_CREATE");
    EXPECT_FALSE(os_codes(result.error()).empty());
    EXPECT_EQ(stages(), (std::vector<std::string>{"download_start", "http_response", "download_failure"}));
}

}  // namespace
}  // namespace tarvo::test
