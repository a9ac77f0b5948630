#include "event_log/event_log_redaction.h"

#include <algorithm>
#include <array>

#include "platform/ascii_case.h"
#include "platform/text.h"

namespace tarvo {
namespace {

constexpr std::string_view kExtendedLengthPrefix = R"(\\?\)";

bool is_utf8_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

bool matches_at(std::string_view text, std::size_t offset, std::string_view pattern) {
    if (text.size() - offset < pattern.size()) return false;
    for (std::size_t k = 0; k < pattern.size(); ++k)
        if (platform::ascii_lower(text[offset + k]) != platform::ascii_lower(pattern[k])) return false;
    return true;
}

std::string replace_all(std::string_view text, std::string_view pattern, std::string_view replacement) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t offset = 0; offset < text.size();) {
        if (!is_utf8_continuation(text[offset]) && matches_at(text, offset, pattern)) {
            out += replacement;
            offset += pattern.size();
        } else {
            out += text[offset];
            ++offset;
        }
    }
    return out;
}

std::string with_forward_slashes(std::string text) {
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

std::array<std::string, 4> pattern_forms(const std::string& pattern) {
    std::string without_prefix = pattern;
    if (without_prefix.starts_with(kExtendedLengthPrefix)) without_prefix.erase(0, kExtendedLengthPrefix.size());
    return {pattern, with_forward_slashes(pattern), without_prefix, with_forward_slashes(without_prefix)};
}

bool is_bare_root(std::string_view pattern) { return pattern.find_first_not_of("/\\") == std::string_view::npos; }

void add_redaction(std::vector<Redaction>& redactions, std::string pattern, std::string_view replacement) {
    if (is_bare_root(pattern)) return;
    redactions.push_back(Redaction{std::move(pattern), std::string(replacement)});
}

}  // namespace

std::vector<Redaction> build_redactions(const std::optional<std::filesystem::path>& canonical_game_dir,
                                        const std::filesystem::path& typed_game_dir,
                                        const std::optional<std::filesystem::path>& profile_dir) {
    std::vector<Redaction> redactions;
    if (canonical_game_dir) add_redaction(redactions, platform::path_to_text(*canonical_game_dir), "<JOGO>");
    // A relative folder such as "." must never become a pattern.
    if (typed_game_dir.is_absolute()) add_redaction(redactions, platform::path_to_text(typed_game_dir), "<JOGO>");
    if (profile_dir) add_redaction(redactions, platform::path_to_text(*profile_dir), "<PERFIL>");
    return redactions;
}

std::string redact_text(std::string_view text, const std::vector<Redaction>& redactions) {
    std::string result(text);
    for (const Redaction& redaction : redactions) {
        for (const std::string& form : pattern_forms(redaction.pattern)) {
            if (!form.empty()) result = replace_all(result, form, redaction.replacement);
        }
    }
    return result;
}

void redact_json(nlohmann::json& value, const std::vector<Redaction>& redactions) {
    if (value.is_string()) {
        value = redact_text(value.get_ref<const std::string&>(), redactions);
    } else if (value.is_structured()) {
        for (nlohmann::json& element : value) redact_json(element, redactions);
    }
}

}  // namespace tarvo
