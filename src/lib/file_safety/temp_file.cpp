#include "file_safety/temp_file.h"

#include <utility>

#include "file_safety/temp_name.h"
#include "platform/file_system.h"

namespace tarvo {

Result<TempFile> TempFile::create_in(const std::filesystem::path& folder) {
    platform::File file;
    const auto created = create_with_unique_name(
        folder, ".tmp", [&file](const std::filesystem::path& candidate) -> std::expected<void, platform::OsError> {
            auto opened = platform::File::create_new(candidate, true);
            if (!opened) return std::unexpected(opened.error());
            file = std::move(*opened);
            return {};
        });
    if (!created) return std::unexpected(created.error());
    return TempFile(*created, std::move(file));
}

TempFile::TempFile(TempFile&& other) noexcept : path_(std::exchange(other.path_, {})), file_(std::move(other.file_)) {}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
    if (this != &other) {
        discard();
        path_ = std::exchange(other.path_, {});
        file_ = std::move(other.file_);
    }
    return *this;
}

TempFile::~TempFile() { discard(); }

void TempFile::discard() {
    file_.close();
    // A destructor has no one to report to; a file left behind keeps its ".tmp" name and replaces
    // nothing.
    if (!path_.empty()) (void)platform::delete_file(std::exchange(path_, {}));
}

std::expected<platform::File, PersistFailure> persist(TempFile temp_file, const std::filesystem::path& target) {
    if (auto normal = platform::set_normal_attributes(temp_file.path_); !normal)
        return std::unexpected(PersistFailure{normal.error(), std::move(temp_file)});
    if (auto renamed = platform::rename_replace(temp_file.path_, target); !renamed) {
        // The rename's error is the one reported; without the mark the file is only slower to go.
        (void)platform::set_temporary_attribute(temp_file.path_);
        return std::unexpected(PersistFailure{renamed.error(), std::move(temp_file)});
    }
    // The file now lives under the target's name: nothing is left to delete.
    temp_file.path_.clear();
    return std::move(temp_file.file_);
}

}  // namespace tarvo
