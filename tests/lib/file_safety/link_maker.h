#pragma once
// Links for the link tests, made the way the system at hand can make them.

#include <filesystem>
#include <string>

namespace tarvo::test {

// Makes `link` (absent) a link to the existing folder `target`: a symbolic link on POSIX, a
// junction on Windows. Returns an empty text on success, otherwise why it could not be made.
std::string make_folder_link(const std::filesystem::path& link, const std::filesystem::path& target);
// Makes `link` (absent) a link to the existing file `target`, or says why it cannot.
std::string make_file_link(const std::filesystem::path& link, const std::filesystem::path& target);
// Turns the existing empty folder into a reparse point whose tag is not a name surrogate, or says
// why it cannot.
std::string make_other_reparse_point(const std::filesystem::path& folder);

// A path below `folder` whose metadata cannot be queried for a reason other than "not found".
std::filesystem::path unqueryable_path(const std::filesystem::path& folder);

}  // namespace tarvo::test
