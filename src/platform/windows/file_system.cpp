/*
 * Answers questions about paths and files through Win32 and makes changes to names, attributes,
 * folders and copies. The metadata functions open a handle without access rights and fall back to
 * the directory listing where that is refused; both ways end in classify, so one set of rules
 * sorts an entry. Renames, deletions, attribute and folder changes and the system's copy go
 * through gated, which asks the file gate first and turns a failed call into an OsError. Splitting
 * a path into root and parent is pure text work. Nothing is kept between calls.
 */
#include "platform/file_system.h"

#include <windows.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"
#include "platform/file_change_gate.h"
#include "platform/file_errors.h"

namespace tarvo::platform {
namespace {

// Full sharing lets these handles coexist with ones that already read, write or delete the file,
// and keeps them from blocking later openings.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Piece size of copies made through the program.
constexpr std::size_t kCopyBufferBytes = 1 << 16;
// Symbolic links, junctions and mount points carry this bit in their reparse tag.
constexpr DWORD kNameSurrogateBit = 0x20000000;

// Closes a CreateFileW handle on every way out, early error returns included. It cannot be copied,
// since two guards would close one handle twice. Search handles do not belong in it: they end with
// FindClose.
class HandleGuard {
public:
    explicit HandleGuard(HANDLE handle) : handle_(handle) {}
    HandleGuard(const HandleGuard&) = delete;
    HandleGuard& operator=(const HandleGuard&) = delete;
    ~HandleGuard() {
        // CreateFileW reports failure as INVALID_HANDLE_VALUE, not as null, so this is the value
        // that owns nothing.
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

FileMetadata classify(DWORD attributes, DWORD reparse_tag, std::uint64_t size) {
    FileMetadata metadata;
    const bool reparse = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    // The tag counts only beside the reparse attribute, so both are tested. A symbolic link's tag
    // 0xA000000C has the bit and gives a link even when it leads to a folder; a deduplicated
    // file's 0x80000013 lacks it and stays a regular file with other_reparse_point set.
    if (reparse && (reparse_tag & kNameSurrogateBit) != 0) {
        metadata.kind = EntryKind::link;
    } else {
        metadata.kind = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EntryKind::directory : EntryKind::regular_file;
        metadata.other_reparse_point = reparse;
    }
    metadata.size = size;
    metadata.read_only = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    return metadata;
}

// Widened before the shift, because shifting a 32-bit value by 32 is undefined. High 1 and low 5
// give 4294967301.
std::uint64_t combine(DWORD high, DWORD low) { return (static_cast<std::uint64_t>(high) << 32) | low; }

std::expected<FileMetadata, OsError> metadata_of_handle(HANDLE handle, const std::filesystem::path& path) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) return std::unexpected(last_os_error(os_operation::metadata, path));
    DWORD tag = 0;
    // The basic information has no tag, so reparse points need a second query; for other entries
    // the tag stays 0.
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        FILE_ATTRIBUTE_TAG_INFO tag_info{};
        if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag_info, sizeof tag_info))
            return std::unexpected(last_os_error(os_operation::metadata, path));
        tag = tag_info.ReparseTag;
    }
    return classify(info.dwFileAttributes, tag, combine(info.nFileSizeHigh, info.nFileSizeLow));
}

// The directory listing's view of one entry, for entries that cannot be opened at all.
std::expected<FileMetadata, OsError> metadata_from_listing(const std::filesystem::path& path) {
    WIN32_FIND_DATAW data{};
    const HANDLE search = FindFirstFileExW(path.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return std::unexpected(last_os_error(os_operation::metadata, path));
    FindClose(search);
    // For a reparse point the listing keeps the tag in dwReserved0.
    return classify(data.dwFileAttributes, data.dwReserved0, combine(data.nFileSizeHigh, data.nFileSizeLow));
}

std::expected<FileMetadata, OsError> metadata(const std::filesystem::path& path, DWORD flags) {
    // Zero access rights suffice for querying attributes and avoid most sharing conflicts.
    const HandleGuard handle(CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr));
    if (handle.get() == INVALID_HANDLE_VALUE) {
        const OsError error = last_os_error(os_operation::metadata, path);
        // The listing is read through the parent folder, so it can still answer when the entry
        // itself refuses to be opened. Other errors, such as a missing file, go to the caller.
        if (is_access_denied(error) || is_sharing_violation(error)) return metadata_from_listing(path);
        return std::unexpected(error);
    }
    return metadata_of_handle(handle.get(), path);
}

bool is_separator(wchar_t c, bool verbatim) { return c == L'\\' || (!verbatim && c == L'/'); }

// Length of the part of the path that has no parent: \\?\C:\, \\?\UNC\server\share\,
// \\?\Volume{...}\, \\server\share\, C:\, C:, \ or nothing.
std::size_t root_length(std::wstring_view text) {
    // Index of the first separator at or after `start`, or the text's length when none follows.
    const auto after_component = [&](std::size_t start, bool verbatim) {
        std::size_t i = start;
        while (i < text.size() && !is_separator(text[i], verbatim)) ++i;
        return i;
    };
    const auto with_separator = [&](std::size_t end, bool verbatim) {
        return end < text.size() && is_separator(text[end], verbatim) ? end + 1 : end;
    };
    // Must come before the \\server\share test, which the two leading backslashes would also
    // satisfy.
    if (text.starts_with(L"\\\\?\\")) {
        const std::wstring_view rest = text.substr(4);
        // The prefix takes 4 characters and the drive 2, so the root of \\?\C:\x is 7 long with
        // its separator.
        if (rest.size() >= 2 && rest[1] == L':') return with_separator(6, true);
        if (rest.starts_with(L"UNC\\")) {
            const std::size_t server = after_component(8, true);
            return with_separator(after_component(with_separator(server, true), true), true);
        }
        return with_separator(after_component(4, true), true);
    }
    if (text.size() >= 2 && is_separator(text[0], false) && is_separator(text[1], false)) {
        // In \\server\share\a the server ends at 8, the share runs from 9 to 14, and the root is
        // 15 long.
        const std::size_t server = after_component(2, false);
        return with_separator(after_component(with_separator(server, false), false), false);
    }
    if (text.size() >= 2 && text[1] == L':') return with_separator(2, false);
    if (!text.empty() && is_separator(text[0], false)) return 1;
    return 0;
}

// Makes the system call `call`, `operation` on `path`, unless the change's gate refuses it (see
// file_change_gate.h).
template <typename Call>
std::expected<void, OsError> gated(file_gate::Change change, std::string_view operation,
                                   const std::filesystem::path& path, Call call) {
    if (const std::int32_t refused = file_gate::before_change(change, path); refused != file_gate::kGoOn)
        return std::unexpected(OsError{refused, operation, path});
    // The error is read straight after the call, before another system call can replace it.
    if (!call()) return std::unexpected(last_os_error(operation, path));
    return {};
}

// False when both handles name one file, or when that cannot be ruled out.
bool are_different_files(HANDLE first, HANDLE second) {
    BY_HANDLE_FILE_INFORMATION a{};
    BY_HANDLE_FILE_INFORMATION b{};
    if (!GetFileInformationByHandle(first, &a) || !GetFileInformationByHandle(second, &b)) return false;
    // A file index is unique only within its volume, so the volume's serial number is compared
    // too.
    return a.dwVolumeSerialNumber != b.dwVolumeSerialNumber || a.nFileIndexHigh != b.nFileIndexHigh ||
           a.nFileIndexLow != b.nFileIndexLow;
}

// Copies through a source handle that shares read, write and delete. CopyFileExW opens its source
// without sharing write access, so it refuses any file that a handle holds open for writing, and
// the run itself holds the game's executables that way while it backs them up. `refusal` is
// CopyFileExW's error, kept for a target that is the source itself, which must not be emptied.
std::expected<void, OsError> copy_through_handles(const std::filesystem::path& from, const std::filesystem::path& to,
                                                  OsError refusal) {
    auto source = File::open_read(from);
    if (!source) return std::unexpected(source.error());
    // OPEN_ALWAYS leaves an existing target's contents alone until the handles have been compared;
    // CREATE_ALWAYS would already have emptied a target that is the source.
    const HandleGuard target(
        CreateFileW(to.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (target.get() == INVALID_HANDLE_VALUE) return std::unexpected(last_os_error(os_operation::open_or_create, to));
    if (!are_different_files(source->native_handle(), target.get())) return std::unexpected(refusal);
    // The new handle's position is 0, so this empties the target. Otherwise 4 bytes copied over an
    // old 10 would leave the last 6 behind.
    if (!SetEndOfFile(target.get())) return std::unexpected(last_os_error(os_operation::truncate, to));
    std::vector<std::byte> buffer(kCopyBufferBytes);
    for (;;) {
        const auto count = source->read(buffer);
        if (!count) return std::unexpected(count.error());
        // A read of zero bytes is the end of the source; an empty source thus gives an empty
        // target.
        if (*count == 0) return {};
        DWORD written = 0;
        if (!WriteFile(target.get(), buffer.data(), static_cast<DWORD>(*count), &written, nullptr))
            return std::unexpected(last_os_error(os_operation::write, to));
        // A short write counts as a failure, since going on would leave a gap in the copied
        // contents.
        if (written != *count) return std::unexpected(OsError{ERROR_WRITE_FAULT, os_operation::write, to});
    }
}

}  // namespace

// Describes a link itself, not what it leads to. FILE_FLAG_BACKUP_SEMANTICS is what lets
// CreateFileW open folders.
std::expected<FileMetadata, OsError> entry_metadata(const std::filesystem::path& path) {
    return metadata(path, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS);
}

// Without FILE_FLAG_OPEN_REPARSE_POINT the system follows links, so a link whose target is gone
// gives an error.
std::expected<FileMetadata, OsError> followed_metadata(const std::filesystem::path& path) {
    return metadata(path, FILE_FLAG_BACKUP_SEMANTICS);
}

// C:name and \name are not absolute: they depend on the current folder or drive. Hence the
// separator required after the colon.
bool is_absolute_path(const std::filesystem::path& path) {
    const std::wstring& text = path.native();
    if (text.starts_with(L"\\\\?\\")) return true;
    if (text.size() >= 2 && is_separator(text[0], false) && is_separator(text[1], false)) return true;
    return text.size() >= 3 && text[1] == L':' && is_separator(text[2], false);
}

std::optional<std::filesystem::path> parent_folder(const std::filesystem::path& path) {
    const std::wstring& text = path.native();
    const bool verbatim = text.starts_with(L"\\\\?\\");
    const std::size_t root = root_length(text);
    std::size_t end = text.size();
    while (end > root && is_separator(text[end - 1], verbatim)) --end;  // "a\b\" names "a\b"
    if (end <= root) return std::nullopt;
    std::size_t cut = end;
    while (cut > root && !is_separator(text[cut - 1], verbatim)) --cut;
    while (cut > root && is_separator(text[cut - 1], verbatim)) --cut;
    return std::filesystem::path(text.substr(0, cut));
}

std::expected<std::filesystem::path, OsError> canonical_path(const std::filesystem::path& path) {
    const HandleGuard handle(
        CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (handle.get() == INVALID_HANDLE_VALUE) return std::unexpected(last_os_error(os_operation::canonicalize, path));
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFinalPathNameByHandleW(handle.get(), buffer.data(), static_cast<DWORD>(buffer.size()),
                                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) return std::unexpected(last_os_error(os_operation::canonicalize, path));
        // On success the length leaves out the terminating null; for too small a buffer it
        // includes it. A 300-character path first reports 301 against 260, then 300 against 301,
        // which ends the loop.
        if (length < buffer.size()) {
            buffer.resize(length);
            return std::filesystem::path(buffer);
        }
        buffer.resize(length);
    }
}

// Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of turning into a copy and
// a deletion. Errors name `to`, not `from`.
std::expected<void, OsError> rename_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    return gated(file_gate::Change::rename, os_operation::rename, to,
                 [&] { return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING); });
}

// With no flags an existing target makes the call fail, with a code that is_already_exists
// recognizes.
std::expected<void, OsError> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    return gated(file_gate::Change::rename, os_operation::rename_no_replace, to,
                 [&] { return MoveFileExW(from.c_str(), to.c_str(), 0); });
}

// Windows refuses to delete a read-only file; set_normal_attributes clears that attribute
// beforehand.
std::expected<void, OsError> delete_file(const std::filesystem::path& path) {
    return gated(file_gate::Change::unlink, os_operation::remove, path, [&] { return DeleteFileW(path.c_str()); });
}

std::expected<void, OsError> set_normal_attributes(const std::filesystem::path& path) {
    return gated(file_gate::Change::attributes, os_operation::set_attributes, path,
                 [&] { return SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL); });
}

// Replaces the whole set of attributes, so read-only or hidden are lost as well.
std::expected<void, OsError> set_temporary_attribute(const std::filesystem::path& path) {
    return gated(file_gate::Change::attributes, os_operation::set_attributes, path,
                 [&] { return SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_TEMPORARY); });
}

// Creates the last level only: the parent must exist, and an existing folder is an error.
std::expected<void, OsError> create_folder(const std::filesystem::path& path) {
    return gated(file_gate::Change::mkdir, os_operation::create_folder, path,
                 [&] { return CreateDirectoryW(path.c_str(), nullptr); });
}

// Succeeds only for an empty folder.
std::expected<void, OsError> remove_folder(const std::filesystem::path& path) {
    return gated(file_gate::Change::rmdir, os_operation::remove_folder, path,
                 [&] { return RemoveDirectoryW(path.c_str()); });
}

// Returns bare names, not joined to `path`, in the order the system lists them.
std::expected<std::vector<std::filesystem::path>, OsError> list_folder(const std::filesystem::path& path) {
    std::wstring pattern = path.native();
    if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW data{};
    const HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
    std::vector<std::filesystem::path> names;
    if (search == INVALID_HANDLE_VALUE) {
        const OsError error = last_os_error(os_operation::list_folder, path);
        // A folder without even "." and ".." (a volume root) reports its emptiness as not found.
        if (error.code == ERROR_FILE_NOT_FOUND) {
            // Confirms that the folder exists before an empty list is returned, so that a missing
            // one is still an error.
            const auto folder = followed_metadata(path);
            if (folder && folder->kind == EntryKind::directory) return names;
        }
        return std::unexpected(error);
    }
    // The opening call has already filled in the first entry, so each round uses the entry before
    // asking for the next.
    for (;;) {
        const std::wstring_view name = data.cFileName;
        if (name != L"." && name != L"..") names.emplace_back(std::wstring(name));
        if (!FindNextFileW(search, &data)) {
            // Taken before FindClose, which could change the thread's last error. A listing that
            // breaks off returns the error, not the names gathered so far.
            const OsError error = last_os_error(os_operation::list_folder, path);
            FindClose(search);
            if (error.code == ERROR_NO_MORE_FILES) return names;
            return std::unexpected(error);
        }
    }
}

// Overwrites an existing target. CopyFileExW also carries over the attributes; the way through
// handles copies contents only.
std::expected<void, OsError> copy_file_over(const std::filesystem::path& from, const std::filesystem::path& to) {
    const auto system_copy = gated(file_gate::Change::copy, os_operation::copy, to,
                                   [&] { return CopyFileExW(from.c_str(), to.c_str(), nullptr, nullptr, nullptr, 0); });
    if (!system_copy) {
        const OsError error = system_copy.error();
        // Only a sharing violation can be cured by opening the source with wider sharing.
        if (!is_sharing_violation(error)) return std::unexpected(error);
        // Every step's failure is the copy's, as the system call's would have been.
        if (auto copied = copy_through_handles(from, to, error); !copied)
            return std::unexpected(as_copy_error(std::move(copied.error())));
    }
    // Reached after either way of copying has succeeded, so the gate hears of finished copies
    // only.
    file_gate::copied(to);
    return {};
}

}  // namespace tarvo::platform
