#include <cerrno>
#include <cstring>

#include "grf/common/grf_error.h"

namespace grf {

ErrorCause os_error_cause(std::int32_t code, std::string_view operation, const std::filesystem::path& path) {
    char buffer[256] = {};
    // The GNU variant may return a static string instead of filling the buffer.
    const char* message = strerror_r(code, buffer, sizeof buffer);
    std::string text = message != nullptr && *message != '\0' ? message : "Unknown error " + std::to_string(code);
    return ErrorCause{text + " (os error " + std::to_string(code) + ")", code, std::string(operation), path};
}

ErrorCause last_os_error_cause(std::string_view operation, const std::filesystem::path& path) {
    const int code = errno;  // read before anything else can change it
    return os_error_cause(code, operation, path);
}

}  // namespace grf
