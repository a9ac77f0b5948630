// The HTTPS client against the loopback test server, over TLS with verification on.
#include "platform/https.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/https/test_server.h"

namespace tarvo::test {

using namespace platform;

namespace {

using test::HttpsTestServer;
using namespace std::chrono_literals;

// Short enough for the silence cases, long enough for a loaded machine.
constexpr HttpTimeouts kTestTimeouts{10s, 2s};

// Fills the text with a repeatable byte sequence. i * 7 alone would repeat every 256 bytes; adding
// i / 251 shifts it, so byte 0 is 0 but byte 256 is (1792 + 1) & 0xFF = 1. This helps a lost,
// repeated or misplaced block show up in a comparison.
std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

// Bytes received before a failure are kept beside its message, so a test can check how far a
// broken transfer came.
struct BodyRead {
    std::string bytes;
    std::optional<std::string> failure;
};

// Reads through a buffer of `step` bytes until the body ends or a read fails. It does not assert
// success itself; a caller that expects a whole body has to check `failure`.
BodyRead read_all(HttpBody& body, std::size_t step = 131072) {
    BodyRead result;
    std::vector<std::byte> buffer(step);
    while (true) {
        auto count = body.read(buffer);
        if (!count) {
            result.failure = count.error().message;
            return result;
        }
        // A count of zero marks the end of the body, as opposed to an error.
        if (*count == 0) return result;
        EXPECT_LE(*count, step);
        // A read may fill only part of the buffer, so just the reported count is appended and not
        // the leftovers of an earlier read.
        result.bytes.append(reinterpret_cast<const char*>(buffer.data()), *count);
    }
}

class HttpsClientTest : public ::testing::Test {
protected:
    // Looks up a server that is already running instead of starting one, and makes a new client
    // for each test. A fatal failure here keeps the test body from running, which is why client()
    // can dereference client_ without a check.
    void SetUp() override {
        auto found = HttpsTestServer::find();
        ASSERT_TRUE(found) << "the https_server test fixture did not run";
        server_ = *found;
        auto client = HttpClient::create(kTestTimeouts);
        ASSERT_TRUE(client) << client.error().message;
        client_.emplace(std::move(*client));
    }

    // Stores the content on the server under a name of its own and returns that name, which the
    // tests append to a route such as "ok/" or "short/600/".
    std::string put(std::string_view content) {
        const std::string name = HttpsTestServer::unique_name(".bin");
        server_.put(name, content);
        return name;
    }

    HttpClient& client() { return *client_; }

    HttpsTestServer server_;
    // Empty until SetUp fills it, because a client comes from create, which can fail.
    std::optional<HttpClient> client_;
};

TEST_F(HttpsClientTest, SendsOnlyTheFixedHeaders) {
    auto response = client().get(server_.url("echo"));
    ASSERT_TRUE(response) << response.error().message;
    ASSERT_EQ(response->status, 200);
    // The echo route returns the request as the response body, so the checks below look at what
    // reached the server.
    const BodyRead request = read_all(response->body);
    ASSERT_FALSE(request.failure) << *request.failure;
    EXPECT_NE(request.bytes.find("GET /echo HTTP/1.1\r\n"), std::string::npos) << request.bytes;
    EXPECT_NE(request.bytes.find("User-Agent: Tarvo-Repair/0.1.1\n"), std::string::npos) << request.bytes;
    EXPECT_NE(request.bytes.find("Accept: */*\n"), std::string::npos) << request.bytes;
    // The prefix "Proxy-" also covers longer names such as Proxy-Authorization.
    for (const char* absent : {"Accept-Encoding", "Cookie", "Authorization", "Proxy-"})
        EXPECT_EQ(request.bytes.find(absent), std::string::npos) << absent << " in\n" << request.bytes;
}

TEST_F(HttpsClientTest, SendsRangeHeadersOnlyForARangeRequest) {
    // The offset 1234 becomes the open-ended range "bytes=1234-", and the validator must arrive
    // with its quotes unchanged.
    auto response = client().get(server_.url("echo"), HttpRangeRequest{1234, "\"v1\""});
    ASSERT_TRUE(response) << response.error().message;
    const BodyRead request = read_all(response->body);
    ASSERT_FALSE(request.failure) << *request.failure;
    EXPECT_NE(request.bytes.find("Range: bytes=1234-\n"), std::string::npos) << request.bytes;
    EXPECT_NE(request.bytes.find("If-Range: \"v1\"\n"), std::string::npos) << request.bytes;
    EXPECT_NE(request.bytes.find("Accept: */*\n"), std::string::npos) << request.bytes;

    // A plain request on the same client must carry nothing over from the ranged one. Searching
    // for "Range" finds If-Range as well.
    auto plain = client().get(server_.url("echo"));
    ASSERT_TRUE(plain) << plain.error().message;
    const BodyRead plain_request = read_all(plain->body);
    EXPECT_EQ(plain_request.bytes.find("Range"), std::string::npos) << plain_request.bytes;
}

// A validator read from a file must not smuggle a header of its own into the request.
TEST_F(HttpsClientTest, RefusesAValidatorThatIsNoHeaderValue) {
    // An empty value, a CR LF followed by a second header, a bare line feed and the control
    // character 0x7F must each make get return an error.
    for (const char* validator : {"", "\"a\"\r\nX-Evil: 1", "\"a\"\n", "\"a\x7f\""}) {
        auto response = client().get(server_.url("echo"), HttpRangeRequest{1, validator});
        EXPECT_FALSE(response) << validator;
    }
}

TEST_F(HttpsClientTest, ExposesValidatorsAndThePartialAnswerToARangeRequest) {
    const std::string content = pattern(300'000);
    const std::string name = put(content);
    // The full download comes first because its validators are sent back in the range requests
    // below.
    auto whole = client().get(server_.url("ok/" + name));
    ASSERT_TRUE(whole) << whole.error().message;
    ASSERT_EQ(whole->status, 200);
    ASSERT_TRUE(whole->etag);
    EXPECT_TRUE(whole->etag->starts_with('"')) << *whole->etag;
    ASSERT_TRUE(whole->last_modified);
    EXPECT_TRUE(whole->last_modified->ends_with(" GMT")) << *whole->last_modified;
    EXPECT_EQ(whole->content_range, std::nullopt);
    EXPECT_EQ(read_all(whole->body).bytes, content);

    struct Case {
        std::string validator;
        std::uint16_t status;
        std::string body;
        std::optional<std::string> content_range;
    };
    // The last position is inclusive and the total follows the slash: 250000 to 299999 is 50,000
    // bytes of 300,000.
    const std::string range = "bytes 250000-299999/300000";
    // Either validator of the stored file brings the tail with status 206. One that does not match
    // brings the whole content with 200, so a caller has to look at the status before adding the
    // body to bytes it already holds.
    for (const Case& c : {Case{*whole->etag, 206, content.substr(250'000), range},
                          Case{*whole->last_modified, 206, content.substr(250'000), range},
                          Case{"\"another\"", 200, content, std::nullopt}}) {
        auto response = client().get(server_.url("ok/" + name), HttpRangeRequest{250'000, c.validator});
        ASSERT_TRUE(response) << response.error().message;
        EXPECT_EQ(response->status, c.status) << c.validator;
        // The length is that of the body sent, not of the whole file: 50,000 for the partial
        // answers and 300,000 for the full one.
        EXPECT_EQ(response->content_length, c.body.size()) << c.validator;
        EXPECT_EQ(response->content_range, c.content_range) << c.validator;
        EXPECT_EQ(response->etag, whole->etag) << c.validator;
        const BodyRead body = read_all(response->body);
        ASSERT_FALSE(body.failure) << *body.failure;
        EXPECT_EQ(body.bytes, c.body) << c.validator;
    }
}

// The body is larger than the client reads ahead of its reader, in big reads and small ones.
TEST_F(HttpsClientTest, ReadsAnAnnouncedBodyExactlyAndReusesTheClient) {
    // The size is a multiple of neither step, so at least one read in each round has to return
    // less than a full buffer.
    const std::string content = pattern(2'500'003);
    const std::string name = put(content);
    for (std::size_t step : {std::size_t{131072}, std::size_t{1000}}) {
        auto response = client().get(server_.url("ok/" + name));
        ASSERT_TRUE(response) << response.error().message;
        EXPECT_EQ(response->status, 200);
        EXPECT_EQ(response->content_length, content.size());
        const BodyRead body = read_all(response->body, step);
        ASSERT_FALSE(body.failure) << *body.failure;
        EXPECT_EQ(body.bytes, content);
    }
}

TEST_F(HttpsClientTest, HandsBackStatusesAndRedirectsWithoutFollowing) {
    const std::string name = put("content");
    struct Case {
        std::string path;
        std::uint16_t status;
    };
    // An error status is still an answer: get succeeds for 404 and 500 too, and callers must check
    // the status themselves.
    for (const Case& c : {Case{"redirect/" + name, 301}, Case{"status/302/" + name, 302},
                          Case{"status/404/" + name, 404}, Case{"status/500/" + name, 500}}) {
        auto response = client().get(server_.url(c.path));
        ASSERT_TRUE(response) << c.path << ": " << response.error().message;
        EXPECT_EQ(response->status, c.status) << c.path;
    }
}

TEST_F(HttpsClientTest, ChunkedBodyHasNoLengthAndArrivesWhole) {
    const std::string content = pattern(100'000);
    auto response = client().get(server_.url("chunked/" + put(content)));
    ASSERT_TRUE(response) << response.error().message;
    EXPECT_EQ(response->status, 200);
    // A chunked response announces no total, so the length is absent, not zero, and the end of the
    // body comes from the chunks.
    EXPECT_EQ(response->content_length, std::nullopt);
    const BodyRead body = read_all(response->body);
    ASSERT_FALSE(body.failure) << *body.failure;
    EXPECT_EQ(body.bytes, content);
}

TEST_F(HttpsClientTest, ShortBodyNeverLooksComplete) {
    const std::string content = pattern(1000);
    auto response = client().get(server_.url("short/600/" + put(content)));
    ASSERT_TRUE(response) << response.error().message;
    EXPECT_EQ(response->content_length, 1000u);
    const BodyRead body = read_all(response->body);
    // Only 600 of the announced 1000 bytes arrive. Whether the read also reports a failure is left
    // open here, so the gap between content_length and the bytes received is what gives the short
    // body away.
    EXPECT_EQ(body.bytes, content.substr(0, 600));
}

TEST_F(HttpsClientTest, LongBodyIsCutAtTheAnnouncedLength) {
    const std::string content = pattern(1000);
    auto response = client().get(server_.url("long/500/" + put(content)));
    ASSERT_TRUE(response) << response.error().message;
    EXPECT_EQ(response->content_length, 1000u);
    const BodyRead body = read_all(response->body);
    // Whatever the server sends past the announced 1000 bytes must not show up in the body.
    EXPECT_EQ(body.bytes, content);
}

TEST_F(HttpsClientTest, SilentServerFailsTheRequestAfterTheResponseTimeOut) {
    auto response = client().get(server_.url("silent/" + put("x")));
    // The failure comes from get itself, before there is a response or a body to read.
    EXPECT_FALSE(response);
}

TEST_F(HttpsClientTest, StalledBodyFailsTheReadAfterTheResponseTimeOut) {
    const std::string content = pattern(5000);
    auto response = client().get(server_.url("stall/1000/" + put(content)));
    ASSERT_TRUE(response) << response.error().message;
    const BodyRead body = read_all(response->body);
    // The headers arrive in time, so get succeeds and the time-out appears only in a later read.
    // The 1000 bytes sent before the stall must still have reached the reader.
    EXPECT_TRUE(body.failure);
    EXPECT_EQ(body.bytes, content.substr(0, 1000));
}

TEST_F(HttpsClientTest, AbandonedBodyLeavesTheClientUsable) {
    const std::string content = pattern(3'000'000);
    const std::string name = put(content);
    {
        // The inner scope destroys the response after a single read of at most 4096 of its
        // 3,000,000 bytes, which abandons the transfer midway.
        auto response = client().get(server_.url("ok/" + name));
        ASSERT_TRUE(response) << response.error().message;
        std::vector<std::byte> buffer(4096);
        ASSERT_TRUE(response->body.read(buffer));
    }
    // A request that times out follows the abandoned one, so the last download shows that the
    // client recovers from both and that no old bytes leak into the new body.
    auto silent = client().get(server_.url("silent/" + name));
    EXPECT_FALSE(silent);
    auto response = client().get(server_.url("ok/" + name));
    ASSERT_TRUE(response) << response.error().message;
    const BodyRead body = read_all(response->body);
    ASSERT_FALSE(body.failure) << *body.failure;
    EXPECT_EQ(body.bytes, content);
}

TEST_F(HttpsClientTest, RefusesCertificatesForAnotherHostOrFromUntrustedRoots) {
    const std::string name = put("secret");
    for (auto listener : {HttpsTestServer::Listener::wrong_host, HttpsTestServer::Listener::untrusted}) {
        auto response = client().get(server_.url("ok/" + name, listener));
        EXPECT_FALSE(response) << "listener " << static_cast<int>(listener);
    }
    // The same file through the default listener succeeds, which ties the refusals above to the
    // certificates and not to a missing file.
    auto good = client().get(server_.url("ok/" + name));
    ASSERT_TRUE(good) << good.error().message;
    EXPECT_EQ(good->status, 200);
}

// The system's own description of the failure, never a bare number.
TEST_F(HttpsClientTest, RefusedConnectionFailsWithTheLibrarysMessage) {
    // Nothing is expected to listen on port 1, so the connection is refused before any TLS
    // exchange.
    auto response = client().get("https://localhost:1/plist.txt");
    ASSERT_FALSE(response);
    EXPECT_FALSE(response.error().message.empty());
    // The first letter is left out so that both "Unknown error" and "unknown error" are found.
    EXPECT_EQ(response.error().message.find("nknown error"), std::string::npos) << response.error().message;
}

}  // namespace
}  // namespace tarvo::test
