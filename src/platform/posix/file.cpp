#include "platform/file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>
#include <utility>

#include "platform/file_change_gate.h"

namespace tarvo::platform {
namespace {

std::expected<int, OsError> open_descriptor(const std::filesystem::path& path, int flags, std::string_view operation) {
    if ((flags & O_CREAT) != 0) {
        if (const std::int32_t refused = file_gate::before_change(file_gate::Change::create, path);
            refused != file_gate::kGoOn)
            return std::unexpected(OsError{refused, operation, path});
    }
    for (;;) {
        const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
        if (fd >= 0) {
            if ((flags & O_ACCMODE) == O_RDONLY) file_gate::opened_for_reading(fd);
            return fd;
        }
        if (errno != EINTR) return std::unexpected(last_os_error(operation, path));
    }
}

// The most one copy_file_range call is asked to copy.
constexpr std::size_t kKernelCopyPiece = 1 << 30;

// The kernel cannot copy between these files (another file system, a file system or a kind of
// file without support, a target opened for appending); the program can.
bool kernel_copy_refused(int code) {
    return code == EXDEV || code == ENOSYS || code == EINVAL || code == EOPNOTSUPP || code == EBADF;
}

}  // namespace

std::expected<File, OsError> File::adopt(std::expected<NativeFile, OsError> opened, const std::filesystem::path& path) {
    if (!opened) return std::unexpected(opened.error());
    return File(*opened, path);
}

File::File(File&& other) noexcept : handle_(std::exchange(other.handle_, -1)), path_(std::move(other.path_)) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

File::~File() { close(); }

std::expected<File, OsError> File::open_read(const std::filesystem::path& path) {
    return adopt(open_descriptor(path, O_RDONLY, os_operation::open_read), path);
}

std::expected<File, OsError> File::open_read_write(const std::filesystem::path& path) {
    return adopt(open_descriptor(path, O_RDWR, os_operation::open_read_write), path);
}

// POSIX has no sharing modes; writing access alone is what a running executable refuses (ETXTBSY),
// and an executable open for writing cannot be started.
std::expected<File, OsError> File::open_excluding_writers(const std::filesystem::path& path) {
    return adopt(open_descriptor(path, O_RDWR, os_operation::open_excluding_writers), path);
}

std::expected<File, OsError> File::open_or_create(const std::filesystem::path& path) {
    return adopt(open_descriptor(path, O_RDWR | O_CREAT, os_operation::open_or_create), path);
}

std::expected<File, OsError> File::create_new(const std::filesystem::path& path, bool /*temporary*/) {
    return adopt(open_descriptor(path, O_RDWR | O_CREAT | O_EXCL, os_operation::create_new), path);
}

std::expected<void, OsError> copy_remaining_content(File& source, File& target) {
    const int target_fd = target.native_handle();
    for (;;) {
        if (const std::int32_t refused = file_gate::before_change_of(target_fd, file_gate::Change::copy);
            refused != file_gate::kGoOn)
            return std::unexpected(OsError{refused, os_operation::copy, target.path()});
        const ssize_t copied =
            ::copy_file_range(source.native_handle(), nullptr, target_fd, nullptr, kKernelCopyPiece, 0);
        if (copied == 0) return {};
        if (copied > 0) {
            file_gate::copied_into(target_fd, static_cast<std::size_t>(copied));
            continue;
        }
        if (errno == EINTR) continue;
        if (!kernel_copy_refused(errno)) return std::unexpected(last_os_error(os_operation::copy, target.path()));
        // Both positions stand after what the kernel copied so far.
        return copy_remaining_content_through_program(source, target);
    }
}

std::expected<std::size_t, OsError> File::read(std::span<std::byte> buffer) {
    for (;;) {
        const ssize_t count = ::read(handle_, buffer.data(), buffer.size());
        if (count >= 0) {
            file_gate::after_read(handle_, buffer.first(static_cast<std::size_t>(count)));
            return static_cast<std::size_t>(count);
        }
        if (errno != EINTR) return std::unexpected(last_error(os_operation::read));
    }
}

std::expected<void, OsError> File::write_all(std::span<const std::byte> bytes) {
    while (!bytes.empty()) {
        std::span<const std::byte> piece = bytes;
        if (const std::int32_t refused = file_gate::before_write(handle_, piece); refused != file_gate::kGoOn)
            return std::unexpected(error(refused, os_operation::write));
        const ssize_t count = ::write(handle_, piece.data(), piece.size());
        if (count < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(last_error(os_operation::write));
        }
        if (count == 0) return std::unexpected(error(EIO, os_operation::write));
        bytes = bytes.subspan(static_cast<std::size_t>(count));
    }
    return {};
}

std::expected<void, OsError> File::seek(std::uint64_t offset) {
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
        return std::unexpected(error(EINVAL, os_operation::seek));
    if (::lseek(handle_, static_cast<off_t>(offset), SEEK_SET) < 0)
        return std::unexpected(last_error(os_operation::seek));
    return {};
}

std::expected<std::uint64_t, OsError> File::size() const {
    struct stat info{};
    if (::fstat(handle_, &info) != 0) return std::unexpected(last_error(os_operation::size));
    return static_cast<std::uint64_t>(info.st_size);
}

std::expected<void, OsError> File::flush() {
    if (const std::int32_t refused = file_gate::before_change_of(handle_, file_gate::Change::sync);
        refused != file_gate::kGoOn)
        return std::unexpected(error(refused, os_operation::flush));
    if (::fsync(handle_) != 0) return std::unexpected(last_error(os_operation::flush));
    return {};
}

bool File::is_open() const { return handle_ >= 0; }

void File::close() {
    if (handle_ < 0) return;
    file_gate::closing(handle_);
    ::close(std::exchange(handle_, -1));
}

}  // namespace tarvo::platform
