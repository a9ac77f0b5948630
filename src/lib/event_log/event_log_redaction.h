#pragma once
// Masking of personal paths in event details.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarvo {

struct Redaction {
    std::string pattern;
    std::string replacement;
};

// The redactions of a run, in the order they apply: the canonical game folder and the folder as
// typed (only when absolute) as "<JOGO>", then the profile folder as "<PERFIL>". Absent values
// are left out, and so is a pattern that is nothing but separators (a bare root such as "/"),
// which would otherwise mask every separator of every text.
std::vector<Redaction> build_redactions(const std::optional<std::filesystem::path>& canonical_game_dir,
                                        const std::filesystem::path& typed_game_dir,
                                        const std::optional<std::filesystem::path>& profile_dir);

// Replaces every occurrence of each redaction's pattern in `text`, in list order. Each pattern is
// tried in four forms: as is, with "\" turned into "/", without a leading "\\?\", and that last
// form with "/". ASCII letters match regardless of case; a match starts only where a character
// starts, and matches do not overlap.
std::string redact_text(std::string_view text, const std::vector<Redaction>& redactions);

// Applies `redact_text` to every string inside the value (member values and array elements at any
// depth); member names, numbers, booleans and null are left alone.
void redact_json(nlohmann::json& value, const std::vector<Redaction>& redactions);

}  // namespace tarvo
