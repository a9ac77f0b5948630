#pragma once
// A file state as an event detail: its digest text, or null for an absent file.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace tarvo {

inline nlohmann::json sha_value(const std::optional<std::string>& sha) {
    return sha ? nlohmann::json(*sha) : nlohmann::json(nullptr);
}

}  // namespace tarvo
