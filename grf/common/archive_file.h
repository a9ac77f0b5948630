#pragma once
// An archive file held open by the library. On Windows it is opened sharing read, write and
// delete with other openers, so the game's own programs are never locked out by the tool.
// What every platform shares lives in archive_file.cpp beside this header; the system calls, one
// implementation per platform, in posix/ and windows/.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <utility>

#include "grf/common/grf_error.h"

namespace grf {

class ArchiveFile {
public:
    // Opens an existing file for reading.
    static GrfResult<ArchiveFile> open_for_reading(const std::filesystem::path& path);
    // Opens an existing file for reading and writing (never creates or truncates it).
    static GrfResult<ArchiveFile> open_for_update(const std::filesystem::path& path);

    ArchiveFile(ArchiveFile&& other) noexcept;
    ArchiveFile& operator=(ArchiveFile&& other) noexcept;
    ArchiveFile(const ArchiveFile&) = delete;
    ArchiveFile& operator=(const ArchiveFile&) = delete;
    ~ArchiveFile();

    // The file's size, asked of the open handle.
    GrfResult<std::uint64_t> size() const;
    GrfStatus seek(std::uint64_t position);
    // Moves to the end of the file and returns that position (the file's size).
    GrfResult<std::uint64_t> seek_to_end();
    // Reads until the buffer is full or the file ends (interrupted reads are repeated);
    // returns the number of bytes read.
    GrfResult<std::size_t> read_up_to(std::span<std::uint8_t> buffer);
    GrfStatus write_all(std::span<const std::uint8_t> data);

private:
    ArchiveFile(std::intptr_t handle, std::filesystem::path path) : handle_(handle), path_(std::move(path)) {}
    // The failure of `operation` on this file, from the calling thread's last error or from `code`.
    GrfError last_io_error(std::string_view operation) const {
        return GrfError::io(last_os_error_cause(operation, path_));
    }
    GrfError io_error(std::int32_t code, std::string_view operation) const {
        return GrfError::io(os_error_cause(code, operation, path_));
    }
    // Opens an existing file for reading, and for writing too when `for_update` (never creating or
    // truncating it); returns the platform's handle.
    static GrfResult<std::intptr_t> open_handle(const std::filesystem::path& path, bool for_update);
    void close();

    // A file descriptor, or a Windows HANDLE; -1 when closed (INVALID_HANDLE_VALUE too).
    std::intptr_t handle_ = -1;
    // The path it was opened by, which its errors name.
    std::filesystem::path path_;
};

}  // namespace grf
