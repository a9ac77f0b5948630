#pragma once
// The archive readers open files by path. A memory file lives in memory only (an anonymous memory
// file) and is opened through its path in /proc/self/fd, so each input reaches the readers through
// the same open, seek and read calls as a file on disk, without a disk write per input.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

namespace grf::fuzz {

class MemoryFile {
public:
    // Throws std::system_error when the system refuses one.
    MemoryFile();
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    ~MemoryFile();

    // Replaces the whole content with `bytes` and returns the path that opens the file.
    const std::filesystem::path& hold(std::span<const std::uint8_t> bytes);

private:
    int descriptor_;
    std::filesystem::path path_;
};

// The process's one input file, holding `size` bytes from `data`; returns its path.
const std::filesystem::path& write_input_file(const std::uint8_t* data, std::size_t size);

}  // namespace grf::fuzz
