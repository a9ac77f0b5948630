#include "grf/common/archive_file.h"

#include <windows.h>

#include <algorithm>

#include "grf/common/windows/archive_file_gate.h"

namespace grf {
namespace {

// Reads and writes go in pieces that a DWORD count can describe.
constexpr std::size_t kLargestPiece = 1u << 30;

HANDLE native(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

GrfResult<std::intptr_t> ArchiveFile::open_handle(const std::filesystem::path& path, bool for_update) {
    const DWORD access = for_update ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
    const HANDLE handle = CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return std::unexpected(GrfError::io(last_os_error_cause(for_update ? "open_read_write" : "open_read", path)));
    if (!for_update) file_gate::opened_for_reading(handle);
    return reinterpret_cast<std::intptr_t>(handle);
}

void ArchiveFile::close() {
    if (handle_ == -1) return;
    file_gate::closing(native(handle_));
    CloseHandle(native(handle_));
    handle_ = -1;
}

GrfResult<std::uint64_t> ArchiveFile::size() const {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(native(handle_), &size)) return std::unexpected(last_io_error("size"));
    return static_cast<std::uint64_t>(size.QuadPart);
}

GrfStatus ArchiveFile::seek(std::uint64_t position) {
    if (position > static_cast<std::uint64_t>(INT64_MAX)) return std::unexpected(io_error(ERROR_NEGATIVE_SEEK, "seek"));
    LARGE_INTEGER distance{};
    distance.QuadPart = static_cast<LONGLONG>(position);
    if (!SetFilePointerEx(native(handle_), distance, nullptr, FILE_BEGIN))
        return std::unexpected(last_io_error("seek"));
    return {};
}

GrfResult<std::uint64_t> ArchiveFile::seek_to_end() {
    LARGE_INTEGER end{};
    if (!SetFilePointerEx(native(handle_), LARGE_INTEGER{}, &end, FILE_END))
        return std::unexpected(last_io_error("seek"));
    return static_cast<std::uint64_t>(end.QuadPart);
}

GrfResult<std::size_t> ArchiveFile::read_up_to(std::span<std::uint8_t> buffer) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        const auto piece = static_cast<DWORD>(std::min(kLargestPiece, buffer.size() - done));
        DWORD count = 0;
        if (!ReadFile(native(handle_), buffer.data() + done, piece, &count, nullptr)) {
            if (GetLastError() == ERROR_HANDLE_EOF) break;
            return std::unexpected(last_io_error("read"));
        }
        if (count == 0) break;
        file_gate::after_read(native(handle_), buffer.subspan(done, count));
        done += count;
    }
    return done;
}

GrfStatus ArchiveFile::write_all(std::span<const std::uint8_t> data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const auto piece = static_cast<DWORD>(std::min(kLargestPiece, data.size() - done));
        std::span<const std::uint8_t> bytes = data.subspan(done, piece);
        if (const DWORD refused = file_gate::before_write(native(handle_), bytes); refused != ERROR_SUCCESS)
            return std::unexpected(io_error(static_cast<std::int32_t>(refused), "write"));
        DWORD count = 0;
        if (!WriteFile(native(handle_), bytes.data(), piece, &count, nullptr))
            return std::unexpected(last_io_error("write"));
        done += count;
    }
    return {};
}

}  // namespace grf
