#include "grf/common/archive_file.h"

#include <expected>

#include "platform/os_error.h"

namespace grf {
namespace {

// The platform layer's failure as the library's: the call and the path it names stay as they are.
GrfError io_error(const tarvo::platform::OsError& error) {
    return GrfError::io(os_error_cause(error.code, error.operation, error.path));
}

}  // namespace

GrfResult<ArchiveFile> ArchiveFile::open_for_reading(const std::filesystem::path& path) {
    auto file = tarvo::platform::File::open_read(path);
    if (!file) return std::unexpected(io_error(file.error()));
    return ArchiveFile(std::move(*file));
}

GrfResult<ArchiveFile> ArchiveFile::open_for_update(const std::filesystem::path& path) {
    auto file = tarvo::platform::File::open_read_write(path);
    if (!file) return std::unexpected(io_error(file.error()));
    return ArchiveFile(std::move(*file));
}

GrfResult<std::uint64_t> ArchiveFile::size() const {
    const auto size = file_.size();
    if (!size) return std::unexpected(io_error(size.error()));
    return *size;
}

GrfStatus ArchiveFile::seek(std::uint64_t position) {
    const auto moved = file_.seek(position);
    if (!moved) return std::unexpected(io_error(moved.error()));
    return {};
}

GrfResult<std::size_t> ArchiveFile::read_up_to(std::span<std::uint8_t> buffer) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        const auto count = file_.read(std::as_writable_bytes(buffer.subspan(done)));
        if (!count) return std::unexpected(io_error(count.error()));
        if (*count == 0) break;
        done += *count;
    }
    return done;
}

GrfStatus ArchiveFile::write_all(std::span<const std::uint8_t> data) {
    const auto written = file_.write_all(std::as_bytes(data));
    if (!written) return std::unexpected(io_error(written.error()));
    return {};
}

}  // namespace grf
