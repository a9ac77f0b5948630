#pragma once
// Kinds of operating-system errors that callers act upon.

#include "platform/os_error.h"

namespace tarvo::platform {

// The entry or one of its folders does not exist (on POSIX also a non-folder used as a folder,
// as Windows reports that case).
bool is_not_found(const OsError& error);
// The name is already taken.
bool is_already_exists(const OsError& error);
// Access denied / permission denied.
bool is_access_denied(const OsError& error);
// Another opener's sharing mode refuses the access (never on POSIX).
bool is_sharing_violation(const OsError& error);

// The error that a refused exclusive creation reports (ERROR_FILE_EXISTS / EEXIST), as the failure
// of `operation` on `path`.
OsError already_exists_error(std::string_view operation = {}, const std::filesystem::path& path = {});
// The error that a missing file reports (ERROR_FILE_NOT_FOUND / ENOENT), likewise.
OsError not_found_error(std::string_view operation = {}, const std::filesystem::path& path = {});

}  // namespace tarvo::platform
