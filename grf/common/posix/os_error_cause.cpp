#include <cerrno>
#include <cstring>

#include "grf/common/grf_error.h"

namespace grf {

ErrorCause os_error_cause(std::int32_t code) {
    char buffer[256] = {};
    // The GNU variant may return a static string instead of filling the buffer.
    const char* message = strerror_r(code, buffer, sizeof buffer);
    std::string text = message != nullptr && *message != '\0' ? message : "Unknown error " + std::to_string(code);
    return ErrorCause{text + " (os error " + std::to_string(code) + ")", code};
}

ErrorCause last_os_error_cause() { return os_error_cause(errno); }

}  // namespace grf
