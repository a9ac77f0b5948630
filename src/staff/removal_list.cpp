/*
 * Reads the staff's removal list by cutting one UTF-8 text into lines and copying each non-empty
 * line as a name, without trimming spaces or checking the name.
 */
#include "removal_list.h"

#include <string_view>

#include "platform/file.h"
#include "platform/text.h"

namespace tarvo::staff {

Result<std::vector<std::string>> read_removal_list(const std::filesystem::path& path) {
    const std::string context = "lista de remocoes " + platform::path_to_text(path);
    auto text = platform::read_whole_file(path);
    if (!text) return failed(with_context(text.error(), context));
    if (!platform::is_valid_utf8(*text)) return failed(fail(context + ": nao e texto UTF-8"));
    std::vector<std::string> names;
    std::string_view rest = *text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        // Without a further line feed, end is npos and substr takes all that remains, so "a\r\nb"
        // gives "a" and "b".
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (!line.empty()) names.emplace_back(line);
    }
    return names;
}

}  // namespace tarvo::staff
