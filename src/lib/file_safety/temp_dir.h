#pragma once
// Temporary folders, deleted with their content unless kept.

#include <filesystem>
#include <string_view>

#include "failures/failure.h"

namespace tarvo {

class TempDir {
public:
    // Creates `prefix` + 6 random characters in `folder`, which must exist (made absolute against
    // the current folder when relative). Failures: see create_with_unique_name.
    static Result<TempDir> create_in(const std::filesystem::path& folder, std::string_view prefix);

    TempDir(TempDir&& other) noexcept;
    TempDir& operator=(TempDir&& other) noexcept;
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    // Deletes the folder and everything in it unless kept; errors are ignored.
    ~TempDir();

    const std::filesystem::path& path() const { return path_; }
    // The folder stays on disk from now on.
    const std::filesystem::path& keep() {
        kept_ = true;
        return path_;
    }

private:
    explicit TempDir(std::filesystem::path path) : path_(std::move(path)) {}
    void discard();

    std::filesystem::path path_;
    bool kept_ = false;
};

}  // namespace tarvo
