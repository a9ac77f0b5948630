/*
 * Loads DATA.INI from the game folder as raw bytes and finds which numbered key of its [data]
 * section names a given file. The search cuts the text into lines, trims each one, follows section
 * headers, and tests key and value of the lines inside [data]. The helpers pass views into the
 * caller's text, so that text must outlive them; the key found is copied out.
 */
#include "transaction/data_ini.h"

#include <cstdint>
#include <vector>

#include "file_safety/link_check.h"
#include "platform/file.h"
#include "transaction/ascii_case.h"

namespace tarvo {
namespace {

// Characters with the Unicode White_Space property. A byte-order mark is not one of them.
bool is_unicode_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Decodes the well-formed UTF-8 sequence of `length` bytes at the start of `bytes`.
char32_t decode(std::string_view bytes, std::size_t length) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    if (length == 1) return byte(0);
    // The mask keeps the lead byte's payload bits, and each later byte adds six. For E3 80 80 the
    // length is 3, the mask 0x0F, and 0x3 shifted left twice by 6 gives 0x3000.
    char32_t c = byte(0) & (0xFF >> (length + 1));
    for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (byte(k) & 0x3F);
    return c;
}

std::size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    return 2;
}

std::string_view trim_white_space(std::string_view text) {
    while (!text.empty()) {
        const std::size_t length = sequence_length(static_cast<unsigned char>(text.front()));
        // A sequence cut off by the end of the text ends the trim instead of being read past the
        // view.
        if (length > text.size() || !is_unicode_white_space(decode(text, length))) break;
        text.remove_prefix(length);
    }
    while (!text.empty()) {
        // Steps back over continuation bytes to the lead byte, since a white space character can
        // take up to three bytes.
        std::size_t start = text.size() - 1;
        while (start > 0 && is_continuation(static_cast<unsigned char>(text[start]))) --start;
        const std::string_view last = text.substr(start);
        if (!is_unicode_white_space(decode(last, last.size()))) break;
        text.remove_suffix(last.size());
    }
    return text;
}

// A final line break adds no empty line: "a\n" gives one line. A '\r' is dropped only before '\n'.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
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
        // Testing after each digit keeps `value` far below 64-bit overflow however long the key
        // is: 4294967295 passes, 4294967296 fails.
        if (value > 0xFFFFFFFFull) return false;
    }
    return true;
}

}  // namespace

Result<std::string> read_data_ini(const std::filesystem::path& game_dir) {
    const std::filesystem::path path = game_dir / "DATA.INI";
    if (auto checked = ensure_no_links(path); !checked) return failed(std::move(checked.error()));
    auto file = platform::File::open_read(path);
    if (!file) return failed(fail_os(file.error()));
    std::string bytes;
    std::byte buffer[8192];
    for (;;) {
        const auto read = file->read(buffer);
        if (!read) return failed(fail_os(read.error()));
        if (*read == 0) return bytes;
        bytes.append(reinterpret_cast<const char*>(buffer), *read);
    }
}

// Gives a key only when exactly one line matches; with none, or with two, the answer would be
// ambiguous and is nullopt. For "[Data]", "0=a.grf", "1=B.GRF" and target "b.grf" it returns "1".
std::optional<std::string> find_grf_in_data_ini(std::string_view text, std::string_view target) {
    std::optional<std::string> match;
    int matches = 0;
    bool in_data_section = false;
    for (const std::string_view raw_line : split_lines(text)) {
        const std::string_view line = trim_white_space(raw_line);
        if (!line.empty() && line.front() == '[') {
            // Any other header closes the section, and a later [data] opens it again.
            in_data_section = ascii_iequals(line, "[data]");
            continue;
        }
        if (!in_data_section) continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view key = trim_white_space(line.substr(0, equals));
        const std::string_view value = trim_white_space(line.substr(equals + 1));
        if (!is_unsigned_32_key(key) || !ascii_iequals(value, target)) continue;
        ++matches;
        // The key is kept as written, so a leading "+" or zeros survive.
        match = std::string(key);
    }
    if (matches != 1) return std::nullopt;
    return match;
}

}  // namespace tarvo
