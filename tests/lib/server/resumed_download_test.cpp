// Resumable downloads against the loopback HTTPS server: a body cut half-way is continued from the
// bytes kept, within the run and from the part file an earlier run left, and every way a server
// can answer a range request wrongly ends with the exact file, never one spliced from two.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/sha256.h"
#include "server/download.h"
#include "server/part_file.h"
#include "server/part_sidecar.h"
#include "server_fixture.h"

namespace tarvo::test {
namespace {

// Past the 1 MiB that lets a cut attempt keep its try, and past the client's read-ahead.
constexpr std::size_t kCut = 1'500'000;

class ResumedDownloadTest : public ServerTest {
protected:
    Status download(const std::string& url, const std::string& name) {
        return download_file(*client_, url, downloads() / name, *log_, kPauseStep, DownloadKind::resumable);
    }

    std::vector<nlohmann::json> details_of(std::string_view stage) const {
        std::vector<nlohmann::json> found;
        for (const nlohmann::json& record : records())
            if (record.at("stage") == stage) found.push_back(record.at("details"));
        return found;
    }

    // The ETag the server gives the file now.
    std::string etag_of(const std::string& name) {
        auto response = client_->get(server_.url("ok/" + name));
        EXPECT_TRUE(response && response->etag);
        return response && response->etag ? *response->etag : std::string();
    }
};

TEST_F(ResumedDownloadTest, EveryAnswerToARangeRequestEndsWithTheExactFile) {
    struct Case {
        const char* mode;
        bool second_version;    // the server's file changed after the first attempt
        bool resumed;           // the second attempt asked for the rest
        std::size_t attempts;   // "download_start" events
        const char* validator;  // what If-Range named: "etag" or "date"
    };
    const Case cases[] = {
        {"cut", false, true, 2, "etag"},      {"lastmodified", false, true, 2, "date"},
        {"norange", false, true, 2, "etag"},  {"wrongrange", false, true, 3, "etag"},
        {"changed", true, true, 2, "etag"},   {"anyrange", true, true, 3, "etag"},
        {"novalidator", false, false, 2, ""}, {"weak", false, false, 2, ""},
    };
    const std::string first = pattern_bytes(3 * 1048576 + 17);
    std::string second = pattern_bytes(2 * 1048576 + 5);
    second[0] = 'v';
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        log_.emplace(*open_event_log(folder_.path(std::string("logs/") + c.mode + ".jsonl"), folder_.root()));
        const std::string name = serve(first);
        server_.put(name + ".v2", second);
        const std::string& expected = c.second_version ? second : first;

        Status result = download(server_.url(std::string(c.mode) + "/" + std::to_string(kCut) + "/" + name), name);

        ASSERT_TRUE(result) << full_text(result.error());
        EXPECT_EQ(folder_.read("downloads/" + name), expected);
        EXPECT_EQ(details_of("download_complete").at(0).at("sha256"), platform::sha256_hex(expected));
        EXPECT_EQ(details_of("download_start").size(), c.attempts);
        const std::vector<nlohmann::json> resumed = details_of("download_resumed");
        ASSERT_EQ(resumed.size(), c.resumed ? 1u : 0u);
        if (c.resumed) {
            EXPECT_EQ(resumed[0].at("attempt"), 2);
            EXPECT_EQ(resumed[0].at("offset"), kCut);
            const std::string validator = resumed[0].at("validator");
            EXPECT_EQ(validator.starts_with('"'), std::string(c.validator) == "etag") << validator;
        }
        if (std::string(c.mode) == "wrongrange" || std::string(c.mode) == "anyrange") {
            EXPECT_EQ(details_of("download_failure").at(1).at("error_chain").at(0), "DOWNLOAD_RANGE_MISMATCH");
        }
        for (const char* suffix : {".part", ".part.json"}) EXPECT_FALSE(folder_.exists("downloads/" + name + suffix));
    }
}

// Six cuts of 1.1 MiB each would exhaust three tries; attempts that bring that much do not count.
TEST_F(ResumedDownloadTest, AttemptsThatProgressDoNotUseUpTheTries) {
    const std::string content = pattern_bytes(6 * 1048576);
    const std::string name = serve(content);
    Status result = download(server_.url("cuteach/1153434/" + name), name);
    ASSERT_TRUE(result) << full_text(result.error());
    EXPECT_EQ(folder_.read("downloads/" + name), content);
    EXPECT_EQ(details_of("download_start").size(), 6u);
    EXPECT_EQ(details_of("download_complete").at(0).at("sha256"), platform::sha256_hex(content));

    const std::string small = serve(content);
    Status cut_short = download(server_.url("cuteach/1000/" + small), small);
    ASSERT_FALSE(cut_short);
    EXPECT_EQ(full_text(cut_short.error()).rfind("DOWNLOAD_RETRIES_EXHAUSTED: ", 0), 0u)
        << full_text(cut_short.error());
    // What was kept stays for the next run, with its sidecar.
    EXPECT_EQ(folder_.read("downloads/" + small + ".part"), content.substr(0, 3000));
    const auto sidecar = decode_part_sidecar(folder_.read("downloads/" + small + ".part.json"));
    ASSERT_TRUE(sidecar) << full_text(sidecar.error());
    EXPECT_EQ(sidecar->bytes, 3000u);
    EXPECT_EQ(sidecar->length, content.size());
    EXPECT_EQ(sidecar->url, server_.url("cuteach/1000/" + small));
    EXPECT_FALSE(folder_.exists("downloads/" + small));
}

// An earlier run left a part and its sidecar: the first attempt asks for the rest at once, and the
// digest of the whole file is taken again from the bytes on disk.
TEST_F(ResumedDownloadTest, ContinuesThePartAnEarlierRunLeft) {
    const std::string content = pattern_bytes(2 * 1048576 + 3);
    const std::string name = serve(content);
    const std::string url = server_.url("ok/" + name);
    const std::string etag = etag_of(name);
    folder_.write("downloads/" + name + ".part", content.substr(0, 1'000'000));
    folder_.write("downloads/" + name + ".part.json", encode_part_sidecar({url, content.size(), etag, 500'000}));

    Status result = download(url, name);

    ASSERT_TRUE(result) << full_text(result.error());
    EXPECT_EQ(folder_.read("downloads/" + name), content);
    EXPECT_EQ(details_of("download_resumed").at(0),
              (nlohmann::json{{"attempt", 1}, {"offset", 1'000'000}, {"validator", etag}}));
    EXPECT_EQ(details_of("http_response").at(0).at("status"), 206);
    EXPECT_EQ(details_of("download_complete").at(0).at("sha256"), platform::sha256_hex(content));
    EXPECT_EQ(download_entries(), std::vector<std::string>{name});
}

// A complete part never renamed into place is confirmed by asking for its last byte again.
TEST_F(ResumedDownloadTest, ConfirmsACompletePartWithItsLastByte) {
    const std::string content = pattern_bytes(100'000);
    const std::string name = serve(content);
    const std::string url = server_.url("ok/" + name);
    folder_.write("downloads/" + name + ".part", content);
    folder_.write("downloads/" + name + ".part.json",
                  encode_part_sidecar({url, content.size(), etag_of(name), content.size()}));
    Status result = download(url, name);
    ASSERT_TRUE(result) << full_text(result.error());
    EXPECT_EQ(folder_.read("downloads/" + name), content);
    EXPECT_EQ(details_of("download_resumed").at(0).at("offset"), content.size() - 1);
}

// Whatever an earlier run left that does not check is removed, and the download starts over.
TEST_F(ResumedDownloadTest, StartsOverFromAPartThatDoesNotCheck) {
    const std::string content = pattern_bytes(200'000);
    const std::string name = serve(content);
    const std::string url = server_.url("ok/" + name);
    const std::string etag = etag_of(name);
    struct Case {
        const char* label;
        std::string part;
        std::string sidecar;
    };
    const Case cases[] = {
        {"another URL", content.substr(0, 1000), encode_part_sidecar({url + "x", content.size(), etag, 0})},
        {"another length", content.substr(0, 1000), encode_part_sidecar({url, content.size() + 1, etag, 0})},
        {"damaged sidecar", content.substr(0, 1000), "{\"bytes\":0"},
        {"part longer than the file", content + "x", encode_part_sidecar({url, content.size(), etag, 0})},
        {"stale validator", std::string(1000, 'z'), encode_part_sidecar({url, content.size(), "\"old\"", 0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        folder_.write("downloads/" + name + ".part", c.part);
        folder_.write("downloads/" + name + ".part.json", c.sidecar);
        Status result = download(url, name);
        ASSERT_TRUE(result) << full_text(result.error());
        EXPECT_EQ(folder_.read("downloads/" + name), content);
        EXPECT_EQ(download_entries(), std::vector<std::string>{name});
    }
}

// A file whose size and digest are known beforehand is held to them whole: the kept bytes count in
// the digest, a part of another length is not continued, and a file that does not match is
// refused after every attempt, each of which starts over.
TEST_F(ResumedDownloadTest, AResumedFileIsHeldWholeToTheContentExpected) {
    const std::string content = pattern_bytes(3 * 1048576 + 1);
    struct Case {
        const char* label;
        const char* mode;
        std::uint64_t part_length;  // the announced length in a part left by an earlier run; 0: none
        bool same_digest;
        std::size_t resumed;
    };
    const Case cases[] = {
        {"cut and continued", "cut", 0, true, 1},
        {"a part of another length", "ok", content.size() + 1, true, 0},
        {"another file than expected", "cut", 0, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string log_name = "logs/signed-" + std::to_string(&c - cases) + ".jsonl";
        log_.emplace(open_event_log(folder_.path(log_name), folder_.root()).value());
        const std::string name = serve(content);
        const std::string url = server_.url(
            std::string(c.mode) == "ok" ? "ok/" + name : std::string(c.mode) + "/" + std::to_string(kCut) + "/" + name);
        if (c.part_length != 0) {
            folder_.write("downloads/" + name + ".part", content.substr(0, 1000));
            folder_.write("downloads/" + name + ".part.json",
                          encode_part_sidecar({url, c.part_length, etag_of(name), 0}));
        }
        const ExpectedContent expected{content.size(), platform::sha256_hex(c.same_digest ? content : content + "x")};

        Status result =
            download_file(*client_, url, downloads() / name, *log_, expected, kPauseStep, DownloadKind::resumable);

        EXPECT_EQ(details_of("download_resumed").size(), c.resumed);
        if (c.same_digest) {
            ASSERT_TRUE(result) << full_text(result.error());
            EXPECT_EQ(folder_.read("downloads/" + name), content);
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(full_text(result.error()).rfind("DOWNLOAD_RETRIES_EXHAUSTED: RELEASE_PATCH_MISMATCH", 0), 0u)
                << full_text(result.error());
            EXPECT_EQ(details_of("download_start").size(), 4u) << "the cut attempt keeps its try";
            EXPECT_FALSE(folder_.exists("downloads/" + name));
        }
        for (const char* suffix : {".part", ".part.json"}) EXPECT_FALSE(folder_.exists("downloads/" + name + suffix));
    }
}

}  // namespace
}  // namespace tarvo::test
