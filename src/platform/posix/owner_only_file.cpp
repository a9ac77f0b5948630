/*
 * Creates a new file with mode 0600, writes the content and flushes it to disk before closing. If
 * a step after creation fails, the path is unlinked, so a partial file is not kept as if it were
 * complete.
 */
#include "platform/owner_only_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tarvo::platform {
namespace {

std::expected<void, OsError> write_and_flush(int descriptor, const std::filesystem::path& path,
                                             std::string_view content) {
    while (!content.empty()) {
        const ssize_t written = ::write(descriptor, content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(last_os_error(os_operation::write, path));
        }
        // A write may take fewer bytes than offered: if 4 of 10 are taken, the next round offers
        // the last 6.
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    if (::fsync(descriptor) != 0) return std::unexpected(last_os_error(os_operation::flush, path));
    return {};
}

}  // namespace

std::expected<void, OsError> write_owner_only_file(const std::filesystem::path& path, std::string_view content) {
    // The mode is given at creation, so the file is never readable by others, not even for a moment.
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    // O_EXCL makes an existing path fail here, so the unlink below is reached only for a file this
    // call created.
    if (descriptor < 0) return std::unexpected(last_os_error(os_operation::create_new, path));
    auto written = write_and_flush(descriptor, path, content);
    // A close error counts only when writing succeeded; otherwise the earlier error is the one
    // reported.
    if (::close(descriptor) != 0 && written) written = std::unexpected(last_os_error(os_operation::flush, path));
    if (!written) ::unlink(path.c_str());
    return written;
}

}  // namespace tarvo::platform
