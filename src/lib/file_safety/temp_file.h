#pragma once
// Temporary files created exclusively beside their target, deleted unless persisted over it.

#include <expected>
#include <filesystem>
#include <span>
#include <string_view>

#include "failures/failure.h"
#include "platform/file.h"

namespace tarvo {

class TempFile;
struct PersistFailure;
std::expected<platform::File, PersistFailure> persist(TempFile temp_file, const std::filesystem::path& target);

class TempFile {
public:
    // Creates ".tmp" + 6 random characters in `folder` (made absolute against the current folder
    // when relative), exclusively, open for reading and writing, sharing read, write and delete,
    // marked temporary. Failures: see create_with_unique_name.
    static Result<TempFile> create_in(const std::filesystem::path& folder);

    TempFile(TempFile&& other) noexcept;
    TempFile& operator=(TempFile&& other) noexcept;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    // Closes the handle and deletes the file unless it was persisted; errors are ignored.
    ~TempFile();

    const std::filesystem::path& path() const { return path_; }
    platform::File& file() { return file_; }
    std::expected<void, platform::OsError> write_all(std::span<const std::byte> bytes) {
        return file_.write_all(bytes);
    }
    std::expected<void, platform::OsError> write_all(std::string_view bytes) { return file_.write_all(bytes); }
    std::expected<void, platform::OsError> flush() { return file_.flush(); }

private:
    TempFile(std::filesystem::path path, platform::File file) : path_(std::move(path)), file_(std::move(file)) {}
    void discard();

    friend std::expected<platform::File, PersistFailure> persist(TempFile temp_file,
                                                                 const std::filesystem::path& target);
    std::filesystem::path path_;
    platform::File file_;
};

// A refused persist: the system error and the temporary file, still owning its file on disk.
struct PersistFailure {
    platform::OsError error;
    TempFile temp_file;
};

// Clears the temporary mark and renames the file over `target` in one step (an existing target
// is replaced; the rename never crosses volumes). Returns the open handle, which now belongs to
// `target`. On failure the temporary mark is restored and the TempFile handed back.
std::expected<platform::File, PersistFailure> persist(TempFile temp_file, const std::filesystem::path& target);

}  // namespace tarvo
