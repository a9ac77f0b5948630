/*
 * Keeps one anonymous in-memory file for the process and refills it for each input, handing out a
 * path that reaches it through its descriptor. That path works only while the descriptor is open,
 * and each call replaces the previous content, so a reader must be done with one input before the
 * next is written.
 */
#include "memory_file.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace grf::fuzz {
namespace {

[[noreturn]] void throw_last_error(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

}  // namespace

MemoryFile::MemoryFile() : descriptor_(::memfd_create("fuzz-input", MFD_CLOEXEC)) {
    if (descriptor_ < 0) throw_last_error("memfd_create");
    path_ = "/proc/self/fd/" + std::to_string(descriptor_);
}

MemoryFile::~MemoryFile() { ::close(descriptor_); }

const std::filesystem::path& MemoryFile::hold(std::span<const std::uint8_t> bytes) {
    // Truncating first drops the tail that a longer previous input would leave.
    if (::ftruncate(descriptor_, 0) != 0) throw_last_error("ftruncate");
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t count = ::pwrite(descriptor_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) throw_last_error("pwrite");
        done += static_cast<std::size_t>(count);
    }
    return path_;
}

const std::filesystem::path& write_input_file(const std::uint8_t* data, std::size_t size) {
    static MemoryFile file;
    return file.hold(std::span(data, size));
}

}  // namespace grf::fuzz
