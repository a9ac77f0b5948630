#include "link_maker.h"

#include <windows.h>

#include "reparse_points.h"

namespace tarvo::test {

std::string make_folder_link(const std::filesystem::path& link, const std::filesystem::path& target) {
    return make_junction(link, target);
}

std::string make_file_link(const std::filesystem::path& link, const std::filesystem::path& target) {
    if (!CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
        return "CreateSymbolicLinkW failed with error " + std::to_string(GetLastError());
    // Some systems report success without making anything.
    if (GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES) return "CreateSymbolicLinkW made no link";
    return {};
}

std::string make_other_reparse_point(const std::filesystem::path& folder) {
    // A Microsoft tag without the name-surrogate bit.
    return set_reparse_tag(folder, 0x80000099);
}

std::filesystem::path unqueryable_path(const std::filesystem::path& folder) {
    // Windows refuses these characters in names.
    return folder / L"bad<name>" / L"file.bin";
}

}  // namespace tarvo::test
