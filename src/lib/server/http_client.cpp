/*
 * Creates the client with the given time-outs, carrying a creation error's message under
 * FailureCode::HttpClient.
 */
#include "server/http_client.h"

namespace tarvo {

Result<HttpClient> build_http_client(platform::HttpTimeouts timeouts) {
    auto client = HttpClient::create(timeouts);
    if (!client) return failed(with_context<FailureCode::HttpClient>(fail(client.error().message)));
    return std::move(*client);
}

}  // namespace tarvo
