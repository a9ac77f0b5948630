// Whole-file reading, shared by both backends.
#include <limits>
#include <vector>

#include "platform/file.h"

namespace tarvo::platform {

std::expected<std::optional<std::string>, OsError> read_whole_file_up_to(const std::filesystem::path& path,
                                                                         std::uint64_t max_bytes) {
    auto file = File::open_read(path);
    if (!file) return std::unexpected(file.error());
    std::string content;
    std::vector<std::byte> buffer(65536);
    while (true) {
        // Never ask for more than one byte beyond the limit: that byte alone tells a file too large.
        const std::uint64_t room = max_bytes - content.size();
        const std::size_t wanted = room >= buffer.size() ? buffer.size() : static_cast<std::size_t>(room) + 1;
        auto count = file->read(std::span(buffer).first(wanted));
        if (!count) return std::unexpected(count.error());
        if (*count == 0) return content;
        if (*count > room) return std::nullopt;
        content.append(reinterpret_cast<const char*>(buffer.data()), *count);
    }
}

std::expected<std::string, OsError> read_whole_file(const std::filesystem::path& path) {
    // No file holds more bytes than the largest 64-bit count, so the content is always there.
    auto content = read_whole_file_up_to(path, std::numeric_limits<std::uint64_t>::max());
    if (!content) return std::unexpected(content.error());
    return std::move(**content);
}

}  // namespace tarvo::platform
