// Entries found by their exact name, whether or not the file system ignores letter case.
#include <algorithm>

#include "platform/file_errors.h"
#include "platform/file_system.h"

namespace tarvo::platform {

std::expected<FileMetadata, OsError> entry_metadata_exact_name(const std::filesystem::path& path) {
    auto metadata = entry_metadata(path);
    if (!metadata) return metadata;
    // The listing holds the names as the folder stores them; opening by name may not tell.
    std::filesystem::path folder = parent_folder(path).value_or(std::filesystem::path());
    if (folder.empty()) folder = ".";
    const auto names = list_folder(folder);
    if (!names) return std::unexpected(names.error());
    const std::filesystem::path wanted = path.filename();
    const bool stored = std::any_of(names->begin(), names->end(), [&](const std::filesystem::path& name) {
        return name.native() == wanted.native();
    });
    if (!stored) return std::unexpected(not_found_error(os_operation::metadata, path));
    return metadata;
}

}  // namespace tarvo::platform
