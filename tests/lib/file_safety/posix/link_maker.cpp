/*
 * Makes symbolic links through the standard library and returns the system's message on failure,
 * so that a test can skip with that reason; the reparse point function returns a reason at every
 * call.
 */
#include "link_maker.h"

#include <system_error>

namespace tarvo::test {

std::string make_folder_link(const std::filesystem::path& link, const std::filesystem::path& target) {
    std::error_code error;
    std::filesystem::create_directory_symlink(target, link, error);
    return error ? error.message() : std::string();
}

std::string make_file_link(const std::filesystem::path& link, const std::filesystem::path& target) {
    std::error_code error;
    // A symbolic link may name a target that does not exist, which the dangling-link test relies
    // on.
    std::filesystem::create_symlink(target, link, error);
    return error ? error.message() : std::string();
}

std::string make_other_reparse_point(const std::filesystem::path& /*folder*/) {
    return "POSIX file systems have no reparse points besides symbolic links";
}

std::filesystem::path unqueryable_path(const std::filesystem::path& folder) {
    // Longer than any file system allows a name to be.
    return folder / std::string(300, 'n') / "file.bin";
}

}  // namespace tarvo::test
