#include "grf/common/archive_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

namespace grf {

GrfResult<std::intptr_t> ArchiveFile::open_handle(const std::filesystem::path& path, bool for_update) {
    int fd = -1;
    do {
        fd = ::open(path.c_str(), (for_update ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return std::unexpected(GrfError::io(last_os_error_cause(for_update ? "open_read_write" : "open_read", path)));
    return fd;
}

void ArchiveFile::close() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = -1;
}

GrfResult<std::uint64_t> ArchiveFile::size() const {
    struct stat info{};
    if (::fstat(static_cast<int>(handle_), &info) != 0) return std::unexpected(last_io_error("size"));
    return static_cast<std::uint64_t>(info.st_size);
}

GrfStatus ArchiveFile::seek(std::uint64_t position) {
    if (position > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
        return std::unexpected(io_error(EINVAL, "seek"));
    if (::lseek(static_cast<int>(handle_), static_cast<off_t>(position), SEEK_SET) < 0)
        return std::unexpected(last_io_error("seek"));
    return {};
}

GrfResult<std::uint64_t> ArchiveFile::seek_to_end() {
    const off_t end = ::lseek(static_cast<int>(handle_), 0, SEEK_END);
    if (end < 0) return std::unexpected(last_io_error("seek"));
    return static_cast<std::uint64_t>(end);
}

GrfResult<std::size_t> ArchiveFile::read_up_to(std::span<std::uint8_t> buffer) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t count = ::read(static_cast<int>(handle_), buffer.data() + done, buffer.size() - done);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return std::unexpected(last_io_error("read"));
        if (count == 0) break;
        done += static_cast<std::size_t>(count);
    }
    return done;
}

GrfStatus ArchiveFile::write_all(std::span<const std::uint8_t> data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t count = ::write(static_cast<int>(handle_), data.data() + done, data.size() - done);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return std::unexpected(last_io_error("write"));
        done += static_cast<std::size_t>(count);
    }
    return {};
}

}  // namespace grf
