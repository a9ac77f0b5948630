#pragma once
// Paths below a game folder as the relative text that ClientFolder and the journal use.

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "platform/text.h"

namespace tarvo::test {

// `path` relative to `root`, with "/" between its parts. The root's text is compared directly:
// std::filesystem does not relate extended-length paths (\\?\C:\...), whose "C:" part it takes
// for a root name, and answers them with an empty path.
inline std::string relative_text(const std::filesystem::path& root, const std::filesystem::path& path) {
    const std::string root_text = platform::path_to_text(root);
    std::string text = platform::path_to_text(path);
    const bool below = text.size() > root_text.size() + 1 && text.starts_with(root_text) &&
                       (text[root_text.size()] == '/' || text[root_text.size()] == '\\');
    if (!below) throw std::invalid_argument(text + " is not below " + root_text);
    text.erase(0, root_text.size() + 1);
    std::ranges::replace(text, '\\', '/');
    return text;
}

}  // namespace tarvo::test
