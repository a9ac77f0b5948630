#include "platform/file.h"

#include <windows.h>

#include <algorithm>
#include <utility>

#include "platform/file_change_gate.h"

namespace tarvo::platform {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Largest piece handed to one ReadFile / WriteFile call.
constexpr std::size_t kMaxTransfer = 1u << 30;

std::expected<HANDLE, OsError> open_handle(const std::filesystem::path& path, DWORD access, DWORD disposition,
                                           DWORD attributes, std::string_view operation) {
    if (disposition != OPEN_EXISTING) {
        if (const std::int32_t refused = file_gate::before_change(file_gate::Change::create, path);
            refused != file_gate::kGoOn)
            return std::unexpected(OsError{refused, operation, path});
    }
    const HANDLE handle = CreateFileW(path.c_str(), access, kShareAll, nullptr, disposition, attributes, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::unexpected(last_os_error(operation, path));
    if (access == GENERIC_READ) file_gate::opened_for_reading(handle);
    return handle;
}

std::expected<void, OsError> refused_if(std::int32_t refused, std::string_view operation,
                                        const std::filesystem::path& path) {
    if (refused != file_gate::kGoOn) return std::unexpected(OsError{refused, operation, path});
    return {};
}

}  // namespace

std::expected<File, OsError> File::adopt(std::expected<NativeFile, OsError> opened, const std::filesystem::path& path) {
    if (!opened) return std::unexpected(opened.error());
    return File(*opened, path);
}

File::File(File&& other) noexcept
    : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)), path_(std::move(other.path_)) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, INVALID_HANDLE_VALUE);
        path_ = std::move(other.path_);
    }
    return *this;
}

File::~File() { close(); }

std::expected<File, OsError> File::open_read(const std::filesystem::path& path) {
    return adopt(open_handle(path, GENERIC_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, os_operation::open_read), path);
}

std::expected<File, OsError> File::open_read_write(const std::filesystem::path& path) {
    return adopt(open_handle(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                             os_operation::open_read_write),
                 path);
}

std::expected<File, OsError> File::open_excluding_writers(const std::filesystem::path& path) {
    const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return std::unexpected(last_os_error(os_operation::open_excluding_writers, path));
    return File(handle, path);
}

std::expected<File, OsError> File::open_or_create(const std::filesystem::path& path) {
    return adopt(open_handle(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                             os_operation::open_or_create),
                 path);
}

std::expected<File, OsError> File::create_new(const std::filesystem::path& path, bool temporary) {
    return adopt(open_handle(path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW,
                             temporary ? FILE_ATTRIBUTE_TEMPORARY : FILE_ATTRIBUTE_NORMAL, os_operation::create_new),
                 path);
}

std::expected<std::size_t, OsError> File::read(std::span<std::byte> buffer) {
    DWORD count = 0;
    const auto wanted = static_cast<DWORD>(std::min(buffer.size(), kMaxTransfer));
    if (!ReadFile(handle_, buffer.data(), wanted, &count, nullptr)) {
        const OsError failure = last_error(os_operation::read);
        if (failure.code == ERROR_HANDLE_EOF || failure.code == ERROR_BROKEN_PIPE) return 0;
        return std::unexpected(failure);
    }
    file_gate::after_read(handle_, buffer.first(count));
    return count;
}

std::expected<void, OsError> File::write_all(std::span<const std::byte> bytes) {
    while (!bytes.empty()) {
        DWORD count = 0;
        const auto wanted = static_cast<DWORD>(std::min(bytes.size(), kMaxTransfer));
        std::span<const std::byte> piece = bytes.first(wanted);
        if (auto gate = refused_if(file_gate::before_write(handle_, piece), os_operation::write, path_); !gate)
            return gate;
        if (!WriteFile(handle_, piece.data(), wanted, &count, nullptr))
            return std::unexpected(last_error(os_operation::write));
        if (count == 0) return std::unexpected(error(ERROR_WRITE_FAULT, os_operation::write));
        bytes = bytes.subspan(count);
    }
    return {};
}

std::expected<void, OsError> File::seek(std::uint64_t offset) {
    if (offset > static_cast<std::uint64_t>(INT64_MAX))
        return std::unexpected(error(ERROR_NEGATIVE_SEEK, os_operation::seek));
    LARGE_INTEGER distance{};
    distance.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(handle_, distance, nullptr, FILE_BEGIN))
        return std::unexpected(last_error(os_operation::seek));
    return {};
}

std::expected<std::uint64_t, OsError> File::size() const {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle_, &size)) return std::unexpected(last_error(os_operation::size));
    return static_cast<std::uint64_t>(size.QuadPart);
}

std::expected<void, OsError> File::flush() {
    if (auto gate =
            refused_if(file_gate::before_change_of(handle_, file_gate::Change::sync), os_operation::flush, path_);
        !gate)
        return gate;
    if (!FlushFileBuffers(handle_)) return std::unexpected(last_error(os_operation::flush));
    return {};
}

// Windows has no kernel copy between two open files.
std::expected<void, OsError> copy_remaining_content(File& source, File& target) {
    return copy_remaining_content_through_program(source, target);
}

bool File::is_open() const { return handle_ != INVALID_HANDLE_VALUE; }

void File::close() {
    if (handle_ == INVALID_HANDLE_VALUE) return;
    file_gate::closing(handle_);
    CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE));
}

}  // namespace tarvo::platform
