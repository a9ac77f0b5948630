#include "file_safety/disk_space.h"

#include <string_view>

#include "platform/text.h"
#include "platform/text_case.h"

namespace tarvo {

std::string normalize_path_text(const std::filesystem::path& path) {
    const std::string display = platform::path_to_text(path);
    std::string_view text_view = display;
    while (text_view.starts_with("\\\\?\\")) text_view.remove_prefix(4);
    // A copy, since the view only borrows display.
    std::string text(text_view);
    for (char& c : text)
        if (c == '\\') c = '/';
    return platform::lowercase_text(text);
}

Result<std::uint64_t> available_space_among(const std::vector<platform::Volume>& volumes,
                                            const std::filesystem::path& path) {
    const std::string target = normalize_path_text(path);
    const platform::Volume* best = nullptr;
    std::size_t best_length = 0;
    for (const platform::Volume& volume : volumes) {
        const std::string mount_point = normalize_path_text(volume.mount_point);
        // ">=": of two mount points of the same length, the later one in the list wins.
        if (target.starts_with(mount_point) && (best == nullptr || mount_point.size() >= best_length)) {
            best = &volume;
            best_length = mount_point.size();
        }
    }
    if (best == nullptr) return failed(fail<FailureCode::DiskUnknown>());
    return best->available_bytes;
}

Result<std::uint64_t> available_space(const std::filesystem::path& path) {
    return available_space_among(platform::list_volumes(), path);
}

Status check_space(std::uint64_t available, std::uint64_t required) {
    // An exact fit passes; kDiskReserve is not added here, so required must already include it.
    if (available < required) return failed(fail<FailureCode::DiskSpace>(required, available));
    return {};
}

Status ensure_disk_space(const std::filesystem::path& path, std::uint64_t required) {
    const auto available = available_space(path);
    if (!available) return failed(available.error());
    return check_space(*available, required);
}

}  // namespace tarvo
