#include "platform/file_system.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "platform/file.h"
#include "platform/file_change_gate.h"

namespace tarvo::platform {
namespace {

FileMetadata metadata_from(const struct stat& info) {
    FileMetadata metadata;
    if (S_ISREG(info.st_mode)) {
        metadata.kind = EntryKind::regular_file;
    } else if (S_ISDIR(info.st_mode)) {
        metadata.kind = EntryKind::directory;
    } else if (S_ISLNK(info.st_mode)) {
        metadata.kind = EntryKind::link;
    }
    metadata.size = static_cast<std::uint64_t>(info.st_size);
    metadata.read_only = (info.st_mode & S_IWUSR) == 0;
    return metadata;
}

// The folder that receives the entry named by `path`: its parent, or "." for a bare name.
std::filesystem::path holding_folder(const std::filesystem::path& path) {
    const auto parent = parent_folder(path);
    if (!parent || parent->empty()) return ".";
    return *parent;
}

// Makes a change of a folder's entries durable. File systems that cannot flush a folder
// (EINVAL) have nothing to flush.
std::expected<void, OsError> flush_folder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(last_os_error(os_operation::flush_folder, folder));
    if (const std::int32_t refused = file_gate::before_change_of(fd, file_gate::Change::sync);
        refused != file_gate::kGoOn) {
        ::close(fd);
        return std::unexpected(OsError{refused, os_operation::flush_folder, folder});
    }
    const int result = ::fsync(fd);
    const OsError error = last_os_error(os_operation::flush_folder, folder);
    ::close(fd);
    if (result != 0 && error.code != EINVAL) return std::unexpected(error);
    return {};
}

std::expected<void, OsError> flush_folders_of(const std::filesystem::path& from, const std::filesystem::path& to) {
    const std::filesystem::path to_folder = holding_folder(to);
    const std::filesystem::path from_folder = holding_folder(from);
    if (auto flushed = flush_folder(to_folder); !flushed) return flushed;
    if (from_folder != to_folder) return flush_folder(from_folder);
    return {};
}

// Makes the system call `call`, `operation` on `path`, unless the change's gate refuses it (see
// file_change_gate.h); `call` answers as the C library does, 0 for success.
template <typename Call>
std::expected<void, OsError> gated(file_gate::Change change, std::string_view operation,
                                   const std::filesystem::path& path, Call call) {
    if (const std::int32_t refused = file_gate::before_change(change, path); refused != file_gate::kGoOn)
        return std::unexpected(OsError{refused, operation, path});
    if (call() != 0) return std::unexpected(last_os_error(operation, path));
    return {};
}

struct FolderCloser {
    void operator()(DIR* folder) const { ::closedir(folder); }
};

}  // namespace

std::expected<FileMetadata, OsError> entry_metadata(const std::filesystem::path& path) {
    struct stat info{};
    if (::lstat(path.c_str(), &info) != 0) return std::unexpected(last_os_error(os_operation::metadata, path));
    return metadata_from(info);
}

std::expected<FileMetadata, OsError> followed_metadata(const std::filesystem::path& path) {
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0) return std::unexpected(last_os_error(os_operation::metadata, path));
    return metadata_from(info);
}

bool is_absolute_path(const std::filesystem::path& path) { return path.native().starts_with('/'); }

std::optional<std::filesystem::path> parent_folder(const std::filesystem::path& path) {
    std::filesystem::path entry = path;
    // "a/b/" names the folder "a/b": drop the empty last part first.
    while (!entry.has_filename() && entry.has_relative_path()) entry = entry.parent_path();
    if (!entry.has_relative_path()) return std::nullopt;
    return entry.parent_path();
}

std::expected<std::filesystem::path, OsError> canonical_path(const std::filesystem::path& path) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return std::unexpected(last_os_error(os_operation::canonicalize, path));
    return std::filesystem::path(resolved.get());
}

std::expected<void, OsError> rename_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (auto renamed = gated(file_gate::Change::rename, os_operation::rename, to,
                             [&] { return ::rename(from.c_str(), to.c_str()); });
        !renamed)
        return renamed;
    return flush_folders_of(from, to);
}

std::expected<void, OsError> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (auto renamed =
            gated(file_gate::Change::rename, os_operation::rename_no_replace, to,
                  [&] { return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE); });
        !renamed)
        return renamed;
    return flush_folders_of(from, to);
}

std::expected<void, OsError> delete_file(const std::filesystem::path& path) {
    return gated(file_gate::Change::unlink, os_operation::remove, path, [&] { return ::unlink(path.c_str()); });
}

std::expected<void, OsError> set_normal_attributes(const std::filesystem::path& path) {
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0) return std::unexpected(last_os_error(os_operation::set_attributes, path));
    if ((info.st_mode & S_IWUSR) != 0) return {};
    return gated(file_gate::Change::attributes, os_operation::set_attributes, path,
                 [&] { return ::chmod(path.c_str(), (info.st_mode & 07777) | S_IWUSR); });
}

// POSIX has no such attribute: there is no call, and so no gate.
std::expected<void, OsError> set_temporary_attribute(const std::filesystem::path&) { return {}; }

std::expected<void, OsError> create_folder(const std::filesystem::path& path) {
    return gated(file_gate::Change::mkdir, os_operation::create_folder, path,
                 [&] { return ::mkdir(path.c_str(), 0777); });
}

std::expected<void, OsError> remove_folder(const std::filesystem::path& path) {
    return gated(file_gate::Change::rmdir, os_operation::remove_folder, path, [&] { return ::rmdir(path.c_str()); });
}

std::expected<std::vector<std::filesystem::path>, OsError> list_folder(const std::filesystem::path& path) {
    std::unique_ptr<DIR, FolderCloser> folder(::opendir(path.c_str()));
    if (!folder) return std::unexpected(last_os_error(os_operation::list_folder, path));
    std::vector<std::filesystem::path> names;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(folder.get());
        if (entry == nullptr) {
            if (errno != 0) return std::unexpected(last_os_error(os_operation::list_folder, path));
            return names;
        }
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
}

namespace {

// The steps of copy_file_over; each failure names the file it failed on.
std::expected<void, OsError> copy_content_over(const std::filesystem::path& from, const std::filesystem::path& to) {
    auto source = File::open_read(from);
    if (!source) return std::unexpected(source.error());
    struct stat source_info{};
    if (::fstat(source->native_handle(), &source_info) != 0) return std::unexpected(last_os_error({}, from));
    if (!S_ISREG(source_info.st_mode)) return std::unexpected(OsError{EINVAL, {}, from});

    auto target = File::open_or_create(to);
    if (!target) return std::unexpected(target.error());
    const int target_fd = target->native_handle();
    struct stat target_info{};
    if (::fstat(target_fd, &target_info) != 0) return std::unexpected(last_os_error({}, to));
    // Truncating the source itself would destroy it.
    if (target_info.st_dev == source_info.st_dev && target_info.st_ino == source_info.st_ino)
        return std::unexpected(OsError{EINVAL, {}, to});
    if (const std::int32_t refused = file_gate::before_change_of(target_fd, file_gate::Change::truncate);
        refused != file_gate::kGoOn)
        return std::unexpected(OsError{refused, {}, to});
    if (::ftruncate(target_fd, 0) != 0) return std::unexpected(last_os_error({}, to));
    if (auto copied = copy_remaining_content(*source, *target); !copied) return copied;
    // The copy carries the source's permissions, as the system copy carries its attributes.
    if (::fchmod(target_fd, source_info.st_mode & 07777) != 0) return std::unexpected(last_os_error({}, to));
    return {};
}

}  // namespace

// Every step's failure is the copy's, as the one system call of the copy on Windows. Each step
// passes the gate of its own system call.
std::expected<void, OsError> copy_file_over(const std::filesystem::path& from, const std::filesystem::path& to) {
    auto copied = copy_content_over(from, to);
    if (!copied) return std::unexpected(as_copy_error(std::move(copied.error())));
    return {};
}

}  // namespace tarvo::platform
