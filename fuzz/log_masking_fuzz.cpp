// Masks fuzzed event details with redactions built from fuzzed folders. The input's first three
// lines are the canonical game folder, the folder as typed and the profile folder (an empty line
// for none); the rest is the text. No way of writing a masked folder may survive in the text, and
// every string of a details object is masked exactly as that text alone while member names stay
// as they are.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "event_log/event_log_redaction.h"
#include "platform/ascii_case.h"
#include "platform/text.h"

namespace {

// The next line of the input as a folder, none for an empty line.
std::optional<std::filesystem::path> take_folder(std::string_view& input) {
    const std::size_t end = input.find('\n');
    const std::string_view line = input.substr(0, end);
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    if (line.empty()) return std::nullopt;
    return tarvo::platform::path_from_text(tarvo::platform::sanitize_utf8(line));
}

bool contains_ignoring_ascii_case(std::string_view text, std::string_view pattern) {
    return tarvo::platform::ascii_lower(text).find(tarvo::platform::ascii_lower(pattern)) != std::string::npos;
}

// The ways the log promises to recognise a folder's text.
std::vector<std::string> written_forms(const std::string& pattern) {
    const auto with_slashes = [](std::string text) {
        for (char& c : text)
            if (c == '\\') c = '/';
        return text;
    };
    std::string unprefixed = pattern;
    if (unprefixed.starts_with(R"(\\?\)")) unprefixed.erase(0, 4);
    return {pattern, with_slashes(pattern), unprefixed, with_slashes(unprefixed)};
}

// A form that the replacements themselves could spell, or complete, is left out of the check.
bool could_come_from_a_replacement(std::string_view form, const std::vector<tarvo::Redaction>& redactions) {
    if (form.find_first_of("<>") != std::string_view::npos) return true;
    for (const tarvo::Redaction& redaction : redactions)
        if (contains_ignoring_ascii_case(redaction.replacement, form)) return true;
    return false;
}

bool leaves_no_folder(std::string_view masked, const std::vector<tarvo::Redaction>& redactions) {
    for (const tarvo::Redaction& redaction : redactions) {
        for (const std::string& form : written_forms(redaction.pattern)) {
            if (form.empty() || could_come_from_a_replacement(form, redactions)) continue;
            if (contains_ignoring_ascii_case(masked, form)) return false;
        }
    }
    return true;
}

bool masks_details_as_text(const std::string& text, const std::vector<tarvo::Redaction>& redactions) {
    const std::string masked = tarvo::redact_text(text, redactions);
    nlohmann::json details = {{"file", text}, {"list", {text, 7, nullptr, {{text, text}}}}};
    tarvo::redact_json(details, redactions);
    const nlohmann::json expected = {{"file", masked}, {"list", {masked, 7, nullptr, {{text, masked}}}}};
    return details == expected;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::optional<std::filesystem::path> canonical = take_folder(input);
    const std::filesystem::path typed = take_folder(input).value_or(".");
    const std::optional<std::filesystem::path> profile = take_folder(input);
    // Event details are JSON text, always UTF-8.
    const std::string text = tarvo::platform::sanitize_utf8(input);

    const std::vector<tarvo::Redaction> redactions = tarvo::build_redactions(canonical, typed, profile);
    for (const tarvo::Redaction& redaction : redactions)
        if (redaction.pattern.find_first_not_of("/\\") == std::string::npos) __builtin_trap();
    if (!leaves_no_folder(tarvo::redact_text(text, redactions), redactions)) __builtin_trap();
    if (!masks_details_as_text(text, redactions)) __builtin_trap();
    return 0;
}
