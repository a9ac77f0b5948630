// Parses the input as a downloaded patch list. An accepted list must keep its promises (entries,
// ascending indexes, unique plain names) and read the same once written back row by row; line
// ends written CR LF instead of LF never change the outcome.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

#include "line_ends.h"
#include "platform/text.h"
#include "server/manifest.h"

namespace {

std::string outcome_text(const tarvo::Result<tarvo::Manifest>& parsed) {
    if (!parsed) return "failure: " + tarvo::full_text(parsed.error());
    std::string text;
    for (const tarvo::ManifestEntry& entry : parsed->entries)
        text += std::to_string(entry.index) + " " + entry.name + "\n";
    return text;
}

bool keeps_its_promises(const tarvo::Manifest& manifest) {
    if (manifest.entries.empty()) return false;
    std::unordered_set<std::string_view> names;
    std::uint64_t previous = 0;
    for (const tarvo::ManifestEntry& entry : manifest.entries) {
        if (entry.index <= previous || !names.insert(entry.name).second) return false;
        if (!entry.name.ends_with(".thor") || entry.name.find_first_of(" \t/\\:") != std::string::npos) return false;
        previous = entry.index;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // The downloaded list is refused before parsing unless it is UTF-8.
    if (!tarvo::platform::is_valid_utf8(text)) return 0;

    const auto parsed = tarvo::parse_manifest(text);
    if (outcome_text(tarvo::parse_manifest(tarvo::fuzz::with_crlf_line_ends(text))) != outcome_text(parsed))
        __builtin_trap();
    if (!parsed) return 0;
    if (!keeps_its_promises(*parsed)) __builtin_trap();
    const std::string written_back = outcome_text(parsed);
    if (outcome_text(tarvo::parse_manifest(written_back)) != written_back) __builtin_trap();
    return 0;
}
