#pragma once
// The one HTTPS client of a run, built right before the patch list is fetched.

#include "failures/failure.h"
#include "platform/https.h"

namespace tarvo {

using HttpClient = platform::HttpClient;

// The product's client; tests pass shorter time-outs. Fails with "HTTP_CLIENT" over the client
// library's error.
Result<HttpClient> build_http_client(platform::HttpTimeouts timeouts = platform::kHttpTimeouts);

}  // namespace tarvo
