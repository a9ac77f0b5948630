#include "platform/file_errors.h"

#include <windows.h>

namespace tarvo::platform {

bool is_not_found(OsError error) { return error.code == ERROR_FILE_NOT_FOUND || error.code == ERROR_PATH_NOT_FOUND; }

bool is_already_exists(OsError error) { return error.code == ERROR_FILE_EXISTS || error.code == ERROR_ALREADY_EXISTS; }

bool is_access_denied(OsError error) { return error.code == ERROR_ACCESS_DENIED; }

bool is_sharing_violation(OsError error) { return error.code == ERROR_SHARING_VIOLATION; }

OsError already_exists_error() { return OsError{ERROR_FILE_EXISTS}; }

OsError not_found_error() { return OsError{ERROR_FILE_NOT_FOUND}; }

}  // namespace tarvo::platform
