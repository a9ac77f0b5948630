#include "client_check/client_paths.h"

#include "platform/text.h"

namespace tarvo {

std::filesystem::path path_under(const std::filesystem::path& base, std::string_view relative) {
    std::filesystem::path path = base;
    while (!relative.empty()) {
        const std::size_t end = relative.find('/');
        // A folder's prefix ends in "/": its last part is empty and adds nothing.
        if (end != 0) path /= platform::path_from_text(relative.substr(0, end));
        if (end == std::string_view::npos) break;
        relative.remove_prefix(end + 1);
    }
    return path;
}

}  // namespace tarvo
