#include "platform/os_error.h"

#include <cerrno>
#include <cstring>

namespace tarvo::platform {

OsError last_os_error(std::string_view operation, const std::filesystem::path& path) {
    const std::int32_t code = errno;  // read before anything else can change it
    return OsError{code, operation, path};
}

std::string os_error_message(std::int32_t code) {
    char buffer[256] = {};
    // The GNU variant may return a static string instead of filling the buffer.
    const char* text = strerror_r(code, buffer, sizeof buffer);
    if (text == nullptr || *text == '\0') return "Unknown error " + std::to_string(code);
    return text;
}

}  // namespace tarvo::platform
