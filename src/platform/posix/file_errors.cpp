#include "platform/file_errors.h"

#include <cerrno>

namespace tarvo::platform {

bool is_not_found(OsError error) { return error.code == ENOENT || error.code == ENOTDIR; }

bool is_already_exists(OsError error) { return error.code == EEXIST; }

bool is_access_denied(OsError error) { return error.code == EACCES || error.code == EPERM; }

bool is_sharing_violation(OsError /*error*/) { return false; }

OsError already_exists_error() { return OsError{EEXIST}; }

OsError not_found_error() { return OsError{ENOENT}; }

}  // namespace tarvo::platform
