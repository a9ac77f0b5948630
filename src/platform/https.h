#pragma once
// HTTPS GET requests to the patch server over the system's TLS stack.
//
// The settings are fixed: user agent "Tarvo-Repair/{version}", "Accept: */*", no content
// encoding requested or decoded, never a proxy, redirects handed back as responses, the server's
// certificate chain and host name verified against the system's trusted roots, no cookies and no
// authentication. The network work runs on a background thread owned by the client; every call
// blocks the calling thread until its result is there or its time-out has passed.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace tarvo::platform {

struct HttpTimeouts {
    // Establishing the connection, the TLS handshake included.
    std::chrono::milliseconds connect;
    // The response headers after the request, and again each single read of the body.
    std::chrono::milliseconds response;
};

// The product's time-outs. Tests build clients with shorter ones.
inline constexpr HttpTimeouts kHttpTimeouts{std::chrono::seconds(25), std::chrono::seconds(900)};

// The client library's description of what went wrong.
struct HttpError {
    std::string message;
};

template <typename T>
using HttpResult = std::expected<T, HttpError>;

// Backend state of one request, shared by the client's thread and the body reader.
struct HttpTransfer;

class HttpBody {
public:
    explicit HttpBody(std::shared_ptr<HttpTransfer> transfer);
    HttpBody(HttpBody&&) noexcept;
    HttpBody& operator=(HttpBody&&) noexcept;
    // Dropping a body that has not been read to its end abandons the rest of the response.
    ~HttpBody();

    // Fills the front of `buffer` with up to buffer.size() bytes and returns their count; 0 means
    // the body has ended. Fails when the transfer fails or one call waits longer than the
    // response time-out.
    HttpResult<std::size_t> read(std::span<std::byte> buffer);

private:
    std::shared_ptr<HttpTransfer> transfer_;
};

// Asks for the bytes of a file from `offset` on ("Range: bytes={offset}-"), but only while the
// file is still the one `validator` names ("If-Range: {validator}", an entity tag or a date).
struct HttpRangeRequest {
    std::uint64_t offset;
    std::string validator;
};

struct HttpResponse {
    std::uint16_t status;
    // The length announced by a Content-Length header; nothing otherwise (chunked coding, ...).
    std::optional<std::uint64_t> content_length;
    // The values of these headers as received, nothing when absent; a header sent more than once
    // comes as its values joined by ", ". Their meaning is for the caller to check.
    std::optional<std::string> etag;
    std::optional<std::string> last_modified;
    std::optional<std::string> content_range;
    HttpBody body;
};

class HttpClient {
public:
    static HttpResult<HttpClient> create(HttpTimeouts timeouts = kHttpTimeouts);

    HttpClient(HttpClient&&) noexcept;
    HttpClient& operator=(HttpClient&&) noexcept;
    ~HttpClient();

    // Sends one GET for the absolute URL, for part of the file when `range` is given, and returns
    // once the status line and headers are there. A response still being read from an earlier
    // call is abandoned first.
    HttpResult<HttpResponse> get(const std::string& url, const std::optional<HttpRangeRequest>& range = std::nullopt);

    struct Backend;

private:
    explicit HttpClient(std::unique_ptr<Backend> backend);
    std::unique_ptr<Backend> backend_;
};

}  // namespace tarvo::platform
