// The parts of the archive file that every platform shares; the system calls are in posix/ and windows/.
#include "grf/common/archive_file.h"

#include <utility>

namespace grf {

GrfResult<ArchiveFile> ArchiveFile::open_for_reading(const std::filesystem::path& path) {
    const GrfResult<std::intptr_t> handle = open_handle(path, false);
    if (!handle) return std::unexpected(handle.error());
    return ArchiveFile(*handle, path);
}

GrfResult<ArchiveFile> ArchiveFile::open_for_update(const std::filesystem::path& path) {
    const GrfResult<std::intptr_t> handle = open_handle(path, true);
    if (!handle) return std::unexpected(handle.error());
    return ArchiveFile(*handle, path);
}

ArchiveFile::ArchiveFile(ArchiveFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), path_(std::move(other.path_)) {}

ArchiveFile& ArchiveFile::operator=(ArchiveFile&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

ArchiveFile::~ArchiveFile() { close(); }

}  // namespace grf
