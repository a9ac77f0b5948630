#pragma once
// The rules for relative paths that come from outside (patch archives, history names, journals).

#include <filesystem>
#include <string_view>

#include "failures/failure.h"

namespace tarvo {

// Turns `relative` ("/" and "\" both separate) into `base` joined with each of its components,
// or refuses it: "PATH_EMPTY"; "PATH_UNSAFE" (empty, "." or ".." component, a component ending
// in a space or a dot, a control or reserved character, text that is not UTF-8); "PATH_DEVICE"
// (a Windows device name); with `check_protected`, "PATH_PROTECTED: {relative}" for the tool's
// and launchers' own files; the link check's failures; "PATH_NOT_FILE: {relative}" when the
// path exists and is not a regular file. Reads the file system, never changes it.
Result<std::filesystem::path> resolve_patch_path(const std::filesystem::path& base, std::string_view relative,
                                                 bool check_protected);

}  // namespace tarvo
