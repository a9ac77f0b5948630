/*
 * Turns the patch list's text into ordered entries and answers questions about them.
 * parse_manifest takes one line at a time off the text, splits it into index and name, and checks
 * both against the rows before it; the first failure drops everything read so far. The ascending
 * order it enforces is what lets last_entry simply take the back of the list.
 */
#include "server/manifest.h"

#include <algorithm>
#include <charconv>
#include <unordered_set>

#include "platform/unicode_space.h"

namespace tarvo {
namespace {

// Decimal digits, optionally after one "+"; at most the largest 64-bit value.
Result<std::uint64_t> parse_index(std::string_view field) {
    // One sign at most is dropped here, as from_chars accepts no "+": "+7" gives 7, while "++7"
    // fails the digit check.
    const std::string_view digits = field.starts_with('+') ? field.substr(1) : field;
    if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; }))
        return failed(fail("invalid digit found in string"));
    std::uint64_t value = 0;
    // With only digits left, the one possible error is overflow: 18446744073709551615 still fits,
    // one more does not.
    if (std::from_chars(digits.data(), digits.data() + digits.size(), value).ec != std::errc())
        return failed(fail("number too large to fit in target type"));
    return value;
}

bool is_name_character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
}

// The next physical line from `rest`, without its line feed and a carriage return before it.
std::string_view take_line(std::string_view& rest) {
    const std::size_t end = rest.find('\n');
    // Without a line feed, end is npos and substr yields all that remains.
    std::string_view line = rest.substr(0, end);
    if (end == std::string_view::npos) {
        rest = {};
    } else {
        rest.remove_prefix(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
    }
    return line;
}

}  // namespace

// Names become paths in the downloads folder and parts of URLs, so only a plain file name passes.
bool is_valid_patch_name(std::string_view name) {
    if (!name.ends_with(".thor") || name.starts_with(".") || name.find("..") != std::string_view::npos) return false;
    for (char c : name)
        if (!is_name_character(c)) return false;
    return true;
}

Result<Manifest> parse_manifest(std::string_view text) {
    Manifest manifest;
    // These views point into `text`, not into the entries, so they stay valid while the vector
    // grows.
    std::unordered_set<std::string_view> seen_names;
    // Starting at 0 makes an index of 0 fail the order check, so the lowest index accepted is 1.
    std::uint64_t previous_index = 0;
    std::string_view rest = text;
    for (std::uint64_t line_number = 1; !rest.empty(); ++line_number) {
        const std::string_view line = platform::trim_unicode_space(take_line(rest));
        if (line.empty() || line.starts_with("//")) continue;

        const std::vector<std::string_view> fields = platform::split_unicode_space(line);
        // A name containing a space splits into a third field and is refused here.
        if (fields.size() != 2) return failed(fail<FailureCode::ManifestRow>(line_number));
        auto index = parse_index(fields[0]);
        if (!index) return failed(with_context<FailureCode::ManifestIndex>(std::move(index.error())));
        // Equal counts as out of order: 5 after 5 fails, while gaps such as 5 then 9 pass.
        if (*index <= previous_index) return failed(fail<FailureCode::ManifestOrder>());
        const std::string_view name = fields[1];
        if (!is_valid_patch_name(name)) return failed(fail<FailureCode::ManifestName>());
        if (!seen_names.insert(name).second) return failed(fail<FailureCode::ManifestDuplicateName>());

        manifest.entries.push_back(ManifestEntry{std::string(name), *index});
        previous_index = *index;
    }
    if (manifest.entries.empty()) return failed(fail<FailureCode::ManifestEmpty>());
    return manifest;
}

std::vector<ManifestEntry> pending_patches(const Manifest& manifest, std::uint64_t last_applied) {
    std::vector<ManifestEntry> pending;
    // With last_applied 0 a parsed list comes back whole; at or above the newest index the result
    // is empty.
    for (const ManifestEntry& entry : manifest.entries)
        if (entry.index > last_applied) pending.push_back(entry);
    return pending;
}

Result<ManifestEntry> last_entry(const Manifest& manifest) {
    if (manifest.entries.empty()) return failed(fail<FailureCode::ManifestLast>());
    return manifest.entries.back();
}

}  // namespace tarvo
