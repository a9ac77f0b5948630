// Whole-file reading, shared by both backends.
#include <vector>

#include "platform/file.h"

namespace tarvo::platform {

std::expected<std::string, OsError> read_whole_file(const std::filesystem::path& path) {
    auto file = File::open_read(path);
    if (!file) return std::unexpected(file.error());
    std::string content;
    std::vector<std::byte> buffer(65536);
    while (true) {
        auto count = file->read(buffer);
        if (!count) return std::unexpected(count.error());
        if (*count == 0) return content;
        content.append(reinterpret_cast<const char*>(buffer.data()), *count);
    }
}

}  // namespace tarvo::platform
