/*
 * Reads the game's archive list and answers questions about its "[data]" lines. Both lookups go
 * through data_section_lines, so they agree on which lines count: those in a "[data]" section
 * whose key is an unsigned 32-bit number. The intermediate lines are views into the caller's text,
 * and the public functions copy what they return.
 */
#include "transaction/plan/data_ini.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "file_safety/link_check.h"
#include "platform/ascii_case.h"
#include "platform/file.h"
#include "platform/unicode_space.h"
#include "product/product_names.h"

namespace tarvo {
namespace {

// Returns views into the text, so the text must outlive them. "a\r\nb\n" gives "a" and "b", with
// no empty line after the last break.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        // Without this stop, npos + 1 would wrap to 0, nothing would be removed and the loop would
        // never end.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Digits only, with an optional leading "+", and a value that fits in 32 unsigned bits.
bool is_unsigned_32_key(std::string_view key) {
    if (!key.empty() && key.front() == '+') key.remove_prefix(1);
    if (key.empty()) return false;
    std::uint64_t value = 0;
    for (const char c : key) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checking after each digit keeps the value below 2^32 before the next multiplication, so
        // the 64-bit sum cannot overflow. 4294967295 passes and 4294967296 does not.
        if (value > 0xFFFFFFFFull) return false;
    }
    return true;
}

// One line of a "[data]" section whose key is an archive's position.
struct DataLine {
    std::string_view key;
    std::string_view value;
};

std::vector<DataLine> data_section_lines(std::string_view text) {
    std::vector<DataLine> found;
    bool in_data_section = false;
    for (const std::string_view raw_line : split_lines(text)) {
        const std::string_view line = platform::trim_unicode_space(raw_line);
        if (!line.empty() && line.front() == '[') {
            // Any line starting with "[" opens or closes the section, so several "[data]" sections
            // are all read. The whole trimmed line must match.
            in_data_section = platform::ascii_iequals(line, "[data]");
            continue;
        }
        if (!in_data_section) continue;
        // Splits at the first "=", so a value may itself contain one.
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view key = platform::trim_unicode_space(line.substr(0, equals));
        const std::string_view value = platform::trim_unicode_space(line.substr(equals + 1));
        if (is_unsigned_32_key(key)) found.push_back(DataLine{key, value});
    }
    return found;
}

}  // namespace

Result<std::string> read_data_ini(const std::filesystem::path& game_dir) {
    const std::filesystem::path path = game_dir / product::kArchiveList;
    if (auto checked = ensure_no_links(path); !checked) return failed(std::move(checked.error()));
    auto bytes = platform::read_whole_file(path);
    if (!bytes) return failed(fail_os(bytes.error()));
    return std::move(*bytes);
}

std::optional<std::string> find_grf_in_data_ini(std::string_view text, std::string_view target) {
    std::optional<std::string> match;
    int matches = 0;
    for (const DataLine& line : data_section_lines(text)) {
        if (!platform::ascii_iequals(line.value, target)) continue;
        ++matches;
        match = std::string(line.key);
    }
    // Each hit overwrites the match, so it is meaningful only for a single hit. With "0=a.grf" and
    // "1=A.GRF", a search for "a.grf" returns nothing.
    if (matches != 1) return std::nullopt;
    return match;
}

std::vector<std::string> list_grfs_in_data_ini(std::string_view text) {
    std::vector<std::string> names;
    // Repeated and empty values are kept.
    for (const DataLine& line : data_section_lines(text)) names.emplace_back(line.value);
    return names;
}

}  // namespace tarvo
