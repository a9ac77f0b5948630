/*
 * Parses the whole text with the general parser and looks up one top-level member, keeping a parse
 * failure apart from valid JSON that has no such string.
 */
#include "json/loose_json.h"

#include <nlohmann/json.hpp>

namespace tarvo {

Result<std::optional<std::string>> loose_string_member(std::string_view bytes, std::string_view member) {
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(bytes);
    } catch (const nlohmann::json::exception& error) {
        return failed(fail(error.what()));
    }
    if (!document.is_object()) return std::nullopt;
    const auto value = document.find(member);
    if (value == document.end() || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

}  // namespace tarvo
