// Folder trees, built on the single-entry calls of the backend.
#include "platform/file_errors.h"
#include "platform/file_system.h"

namespace tarvo::platform {
namespace {

bool is_existing_directory(const std::filesystem::path& path) {
    const auto metadata = followed_metadata(path);
    return metadata && metadata->kind == EntryKind::directory;
}

std::expected<void, OsError> remove_entry(const std::filesystem::path& path, const FileMetadata& metadata) {
    if (metadata.kind == EntryKind::link) {
        // A link to a folder is removed as a folder on Windows; the folder it names is untouched.
        auto deleted = delete_file(path);
        if (deleted || remove_folder(path)) return {};
        return deleted;
    }
    if (metadata.read_only) {
        if (auto cleared = set_normal_attributes(path); !cleared) return cleared;
    }
    return delete_file(path);
}

}  // namespace

std::expected<void, OsError> create_folders(const std::filesystem::path& path) {
    auto created = create_folder(path);
    if (created) return {};
    if (is_already_exists(created.error()) && is_existing_directory(path)) return {};
    if (!is_not_found(created.error())) return created;

    const auto parent = parent_folder(path);
    if (!parent || parent->empty()) return created;
    if (auto parents = create_folders(*parent); !parents) return parents;
    created = create_folder(path);
    if (!created && is_already_exists(created.error()) && is_existing_directory(path)) return {};
    return created;
}

std::expected<void, OsError> remove_folder_tree(const std::filesystem::path& path) {
    const auto metadata = entry_metadata(path);
    if (!metadata) return std::unexpected(metadata.error());
    if (metadata->kind != EntryKind::directory) return remove_entry(path, *metadata);

    const auto names = list_folder(path);
    if (!names) return std::unexpected(names.error());
    for (const auto& name : *names) {
        if (auto removed = remove_folder_tree(path / name); !removed) return removed;
    }
    return remove_folder(path);
}

}  // namespace tarvo::platform
