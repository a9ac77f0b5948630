#include "platform/environment.h"

#include <cstdlib>

namespace tarvo::platform {

std::optional<std::filesystem::path> profile_folder() {
    const char* home = std::getenv("HOME");
    if (home == nullptr) return std::nullopt;
    return std::filesystem::path(home);
}

std::expected<std::filesystem::path, OsError> temporary_folder() {
    const char* tmpdir = std::getenv("TMPDIR");
    if (tmpdir != nullptr && *tmpdir != '\0') return std::filesystem::path(tmpdir);
    return std::filesystem::path("/tmp");
}

}  // namespace tarvo::platform
