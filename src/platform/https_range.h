#pragma once
// The request headers of a range request, the same for every backend.

#include <string>
#include <vector>

#include "platform/https.h"

namespace tarvo::platform {

// "Range: bytes={offset}-" and "If-Range: {validator}", without line ends; fails for a validator
// that is empty or holds a control character.
HttpResult<std::vector<std::string>> range_request_headers(const HttpRangeRequest& range);

}  // namespace tarvo::platform
