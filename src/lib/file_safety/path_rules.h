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

// The tests of resolve_patch_path that look only at the text (every refusal above but the link
// check's and "PATH_NOT_FILE"), for a relative path that names no file yet, such as one in a list
// published for the game folder.
Status check_relative_path(std::string_view relative, bool check_protected);

}  // namespace tarvo
