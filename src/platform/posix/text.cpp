/*
 * Converts between native paths and UTF-8 text. path_to_exact_text returns nullopt for invalid
 * UTF-8 where path_to_text sanitizes it.
 */
#include "platform/text.h"

namespace tarvo::platform {

std::string path_to_text(const std::filesystem::path& path) { return sanitize_utf8(path.native()); }

std::optional<std::string> path_to_exact_text(const std::filesystem::path& path) {
    if (!is_valid_utf8(path.native())) return std::nullopt;
    return path.native();
}

std::filesystem::path path_from_text(std::string_view utf8) { return std::filesystem::path(std::string(utf8)); }

}  // namespace tarvo::platform
