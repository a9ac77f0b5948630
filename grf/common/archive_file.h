#pragma once
// An archive file held open by the library: the few file calls the readers and builders make. It
// goes through the tool's platform layer (platform/file.h), so that the archive library's file
// calls take the same paths, gates and error names as every other file call of the program. On
// Windows it is opened sharing read, write and delete with other openers, so the game's own
// programs are never locked out by the tool.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <utility>

#include "grf/common/grf_error.h"
#include "platform/file.h"

namespace grf {

class ArchiveFile {
public:
    // Opens an existing file for reading.
    static GrfResult<ArchiveFile> open_for_reading(const std::filesystem::path& path);
    // Opens an existing file for reading and writing (never creates or truncates it).
    static GrfResult<ArchiveFile> open_for_update(const std::filesystem::path& path);

    // The file's size, asked of the open handle.
    GrfResult<std::uint64_t> size() const;
    GrfStatus seek(std::uint64_t position);
    // Reads until the buffer is full or the file ends (interrupted reads are repeated);
    // returns the number of bytes read.
    GrfResult<std::size_t> read_up_to(std::span<std::uint8_t> buffer);
    GrfStatus write_all(std::span<const std::uint8_t> data);

private:
    explicit ArchiveFile(tarvo::platform::File file) : file_(std::move(file)) {}

    tarvo::platform::File file_;
};

}  // namespace grf
