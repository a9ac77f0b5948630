#include "server/http_client.h"

namespace tarvo {

Result<HttpClient> build_http_client(platform::HttpTimeouts timeouts) {
    auto client = HttpClient::create(timeouts);
    if (!client) return failed(with_context(fail(client.error().message), "HTTP_CLIENT"));
    return std::move(*client);
}

}  // namespace tarvo
