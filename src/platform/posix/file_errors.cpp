#include "platform/file_errors.h"

#include <cerrno>

namespace tarvo::platform {

bool is_not_found(const OsError& error) { return error.code == ENOENT || error.code == ENOTDIR; }

bool is_already_exists(const OsError& error) { return error.code == EEXIST; }

bool is_access_denied(const OsError& error) { return error.code == EACCES || error.code == EPERM; }

bool is_sharing_violation(const OsError& /*error*/) { return false; }

OsError already_exists_error(std::string_view operation, const std::filesystem::path& path) {
    return OsError{EEXIST, operation, path};
}

OsError not_found_error(std::string_view operation, const std::filesystem::path& path) {
    return OsError{ENOENT, operation, path};
}

}  // namespace tarvo::platform
