/*
 * Sorts system error codes into the few conditions callers tell apart, and builds errors bearing
 * such a code without a failed system call behind them.
 */
#include "platform/file_errors.h"

#include <windows.h>

namespace tarvo::platform {

bool is_not_found(const OsError& error) {
    // Windows gives the first code for a missing last component, the second for a missing folder
    // before it.
    return error.code == ERROR_FILE_NOT_FOUND || error.code == ERROR_PATH_NOT_FOUND;
}

bool is_already_exists(const OsError& error) {
    return error.code == ERROR_FILE_EXISTS || error.code == ERROR_ALREADY_EXISTS;
}

bool is_access_denied(const OsError& error) { return error.code == ERROR_ACCESS_DENIED; }

bool is_sharing_violation(const OsError& error) { return error.code == ERROR_SHARING_VIOLATION; }

OsError already_exists_error(std::string_view operation, const std::filesystem::path& path) {
    return OsError{ERROR_FILE_EXISTS, operation, path};
}

OsError not_found_error(std::string_view operation, const std::filesystem::path& path) {
    return OsError{ERROR_FILE_NOT_FOUND, operation, path};
}

}  // namespace tarvo::platform
