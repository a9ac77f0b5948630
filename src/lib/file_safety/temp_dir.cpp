#include "file_safety/temp_dir.h"

#include <utility>

#include "file_safety/temp_name.h"
#include "platform/file_system.h"

namespace tarvo {

Result<TempDir> TempDir::create_in(const std::filesystem::path& folder, std::string_view prefix) {
    const auto created = create_with_unique_name(
        folder, prefix, [](const std::filesystem::path& candidate) { return platform::create_folder(candidate); });
    if (!created) return std::unexpected(created.error());
    return TempDir(*created);
}

TempDir::TempDir(TempDir&& other) noexcept : path_(std::exchange(other.path_, {})), kept_(other.kept_) {}

TempDir& TempDir::operator=(TempDir&& other) noexcept {
    if (this != &other) {
        discard();
        path_ = std::exchange(other.path_, {});
        kept_ = other.kept_;
    }
    return *this;
}

TempDir::~TempDir() { discard(); }

void TempDir::discard() {
    // A destructor has no one to report to; a folder left behind replaces nothing.
    if (!kept_ && !path_.empty()) (void)platform::remove_folder_tree(path_);
    path_.clear();
}

}  // namespace tarvo
