#pragma once
// File system entries: metadata without following links, names, folders, renames and copies.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/os_error.h"

namespace tarvo::platform {

enum class EntryKind {
    regular_file,
    directory,
    // A symbolic link, junction or mount point: a name-surrogate reparse point on Windows, a
    // symbolic link on POSIX. Only reported when links are not followed.
    link,
    other,
};

struct FileMetadata {
    EntryKind kind = EntryKind::other;
    std::uint64_t size = 0;
    bool read_only = false;
    // The entry is a reparse point whose tag lacks the name-surrogate bit (never on POSIX). Its
    // kind is then that of the entry itself (file or directory).
    bool other_reparse_point = false;
};

// The entry's own metadata; a link is reported as a link, never followed.
std::expected<FileMetadata, OsError> entry_metadata(const std::filesystem::path& path);
// As entry_metadata, but only for an entry whose folder stores its name exactly as the path's last
// component spells it. A file system that ignores letter case finds "a.dat" when asked for
// "A.dat"; this answers with the not-found error then, as a case-sensitive one would.
std::expected<FileMetadata, OsError> entry_metadata_exact_name(const std::filesystem::path& path);
// The metadata of what the path finally names, links followed.
std::expected<FileMetadata, OsError> followed_metadata(const std::filesystem::path& path);

// True when the path names the same entry whatever the current folder is: a volume or share root
// with its folder below, the extended-length form (\\?\...) on Windows, a leading "/" on POSIX.
bool is_absolute_path(const std::filesystem::path& path);

// The folder that holds `path`, or nothing when the path is a root (a volume or share root, with
// or without the extended-length prefix) or empty. The parent of a relative single name is the
// empty path.
std::optional<std::filesystem::path> parent_folder(const std::filesystem::path& path);

// The absolute, final form of an existing path with every link resolved (on Windows the
// extended-length form beginning with \\?\).
std::expected<std::filesystem::path, OsError> canonical_path(const std::filesystem::path& path);

// Renames `from` over `to`, replacing an existing file in one step; never crosses volumes.
// On POSIX the folder of `to` (and of `from`, when different) is flushed afterwards.
std::expected<void, OsError> rename_replace(const std::filesystem::path& from, const std::filesystem::path& to);
// Renames `from` to `to`; fails (already-exists) when `to` exists.
std::expected<void, OsError> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

std::expected<void, OsError> delete_file(const std::filesystem::path& path);

// Clears the read-only and temporary attributes (FILE_ATTRIBUTE_NORMAL; on POSIX the owner
// regains write permission).
std::expected<void, OsError> set_normal_attributes(const std::filesystem::path& path);
// Marks a file as short-lived (FILE_ATTRIBUTE_TEMPORARY; POSIX has no such mark and succeeds).
std::expected<void, OsError> set_temporary_attribute(const std::filesystem::path& path);

// Creates one folder; its parent must exist; fails (already-exists) when the name is taken.
std::expected<void, OsError> create_folder(const std::filesystem::path& path);
// Creates the folder and every missing ancestor; an existing folder is success.
std::expected<void, OsError> create_folders(const std::filesystem::path& path);
// Removes an empty folder.
std::expected<void, OsError> remove_folder(const std::filesystem::path& path);
// Removes a folder with everything in it. Links inside are removed themselves, never followed.
std::expected<void, OsError> remove_folder_tree(const std::filesystem::path& path);

// The names of a folder's entries (without "." and ".."), in the order the system lists them.
std::expected<std::vector<std::filesystem::path>, OsError> list_folder(const std::filesystem::path& path);

// Copies a file's content over `to` (replacing it), using the system's copy (CopyFileExW, or a
// copy through the program when the source is held open for writing; on POSIX
// copy_remaining_content). The copy is not flushed: the caller flushes it once, after its own
// last write to it.
std::expected<void, OsError> copy_file_over(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace tarvo::platform
