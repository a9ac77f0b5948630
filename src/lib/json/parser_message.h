#pragma once
// The general parser's message as the readers show it to people: without its "[json.exception...] "
// tag, which says nothing to the staff reading a refusal.

#include <string>
#include <string_view>

namespace tarvo {

inline std::string parser_message_text(std::string_view parser_message) {
    if (const auto end = parser_message.find("] "); parser_message.starts_with('[') && end != std::string_view::npos)
        parser_message.remove_prefix(end + 2);
    return std::string(parser_message);
}

}  // namespace tarvo
