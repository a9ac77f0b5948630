#pragma once
// An open file of the file system, closed when the value goes away.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/os_error.h"

namespace tarvo::platform {

#ifdef _WIN32
using NativeFile = void*;  // HANDLE
#else
using NativeFile = int;  // file descriptor
#endif

// Errors name the call and the path the file was opened by.
// Files are opened so that other openers may still read, write, rename and delete them (on
// Windows: sharing read, write and delete), unless an opening function says otherwise.
class File {
public:
    File() = default;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    // An existing file, for reading only.
    static std::expected<File, OsError> open_read(const std::filesystem::path& path);
    // An existing file, for reading and writing.
    static std::expected<File, OsError> open_read_write(const std::filesystem::path& path);
    // An existing file for reading and writing that nobody else may write while it is open
    // (on Windows: sharing read and delete only). A running executable refuses this open, and
    // the file cannot be started while it is held.
    static std::expected<File, OsError> open_excluding_writers(const std::filesystem::path& path);
    // An existing file for reading and writing, created empty when absent.
    static std::expected<File, OsError> open_or_create(const std::filesystem::path& path);
    // A new file for reading and writing; fails (already-exists) when the name is taken.
    // `temporary` marks it as a short-lived file (FILE_ATTRIBUTE_TEMPORARY; no effect on POSIX).
    static std::expected<File, OsError> create_new(const std::filesystem::path& path, bool temporary);

    // Reads up to buffer.size() bytes at the current position; 0 means the end of the file.
    // An interrupted read is retried.
    std::expected<std::size_t, OsError> read(std::span<std::byte> buffer);
    // Writes every byte at the current position, continuing partial writes.
    std::expected<void, OsError> write_all(std::span<const std::byte> bytes);
    std::expected<void, OsError> write_all(std::string_view bytes) {
        return write_all(std::as_bytes(std::span(bytes)));
    }
    // Moves the position to `offset` bytes from the start.
    std::expected<void, OsError> seek(std::uint64_t offset);
    std::expected<std::uint64_t, OsError> size() const;
    // Flushes the file's data and metadata to the disk (FlushFileBuffers / fsync).
    std::expected<void, OsError> flush();

    bool is_open() const;
    NativeFile native_handle() const { return handle_; }
    // The path the file was opened by.
    const std::filesystem::path& path() const { return path_; }
    // Closes now; errors of the close are ignored, as for the destructor.
    void close();

private:
    File(NativeFile handle, std::filesystem::path path) : handle_(handle), path_(std::move(path)) {}
    static std::expected<File, OsError> adopt(std::expected<NativeFile, OsError> opened,
                                              const std::filesystem::path& path);
    // The failure of `operation` on this file, from the calling thread's last error.
    OsError last_error(std::string_view operation) const { return last_os_error(operation, path_); }
    OsError error(std::int32_t code, std::string_view operation) const { return OsError{code, operation, path_}; }

#ifdef _WIN32
    NativeFile handle_ = reinterpret_cast<void*>(static_cast<std::intptr_t>(-1));
#else
    NativeFile handle_ = -1;
#endif
    // The path it was opened by, which its errors name.
    std::filesystem::path path_;
};

// Copies `source` from its position to its end into `target` at its position; both positions
// end after the copied bytes. On POSIX the kernel copies (copy_file_range), and where it refuses
// (another file system, no support) the copy carries on through the program; on Windows it goes
// through the program. Nothing is flushed.
std::expected<void, OsError> copy_remaining_content(File& source, File& target);
// The same, always through the program's own reads and writes.
// A failure of either is the "copy" on the file whose read or write failed (the target when the
// kernel's copy failed).
std::expected<void, OsError> copy_remaining_content_through_program(File& source, File& target);

// A failure of one step of a copy, as the copy's own failure on the same path.
inline OsError as_copy_error(OsError error) {
    error.operation = os_operation::copy;
    return error;
}

// The whole content of an existing file, read from its start to its end.
std::expected<std::string, OsError> read_whole_file(const std::filesystem::path& path);

// The whole content of an existing file that holds at most `max_bytes` bytes, or std::nullopt when
// it holds more. Reading stops one byte past the limit, so that a file that grows while it is read
// (or after its size was looked at) is refused without being read in full.
std::expected<std::optional<std::string>, OsError> read_whole_file_up_to(const std::filesystem::path& path,
                                                                         std::uint64_t max_bytes);

}  // namespace tarvo::platform
