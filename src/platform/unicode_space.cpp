// Unicode white space in UTF-8 text, shared by both backends.
#include "platform/unicode_space.h"

#include <array>

namespace tarvo::platform {
namespace {

// The encoded forms of the white-space characters above ASCII. Each begins with a lead byte, which
// never occurs inside another well-formed character, so a match is always a whole character, and
// over-long or truncated forms never match.
constexpr std::array<std::string_view, 19> kWideWhiteSpace = {
    "\xC2\x85",                                                                                      // U+0085
    "\xC2\xA0",                                                                                      // U+00A0
    "\xE1\x9A\x80",                                                                                  // U+1680
    "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85",  // U+2000..
    "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A",                  // ..U+200A
    "\xE2\x80\xA8", "\xE2\x80\xA9",                                                                  // U+2028, U+2029
    "\xE2\x80\xAF",                                                                                  // U+202F
    "\xE2\x81\x9F",                                                                                  // U+205F
    "\xE3\x80\x80",                                                                                  // U+3000
};

bool is_ascii_white_space(char c) { return (c >= 0x09 && c <= 0x0D) || c == 0x20; }

// Every wide white-space character begins with one of these lead bytes and ends with a
// continuation byte; other bytes are rejected before any comparison.
bool may_begin_wide_white_space(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte == 0xC2 || byte == 0xE1 || byte == 0xE2 || byte == 0xE3;
}

bool may_end_wide_white_space(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

bool is_wide_white_space(std::string_view encoded) {
    for (const std::string_view space : kWideWhiteSpace)
        if (encoded == space) return true;
    return false;
}

// Length in bytes of the white-space character that starts at `at`, or 0 when none does.
std::size_t white_space_at(std::string_view text, std::size_t at) {
    if (is_ascii_white_space(text[at])) return 1;
    if (!may_begin_wide_white_space(text[at])) return 0;
    for (std::size_t length = 2; length <= 3 && at + length <= text.size(); ++length)
        if (is_wide_white_space(text.substr(at, length))) return length;
    return 0;
}

// Length in bytes of the white-space character that ends just before `end`, or 0 when none does.
std::size_t white_space_before(std::string_view text, std::size_t end) {
    if (is_ascii_white_space(text[end - 1])) return 1;
    if (!may_end_wide_white_space(text[end - 1])) return 0;
    for (std::size_t length = 2; length <= 3 && length <= end; ++length)
        if (is_wide_white_space(text.substr(end - length, length))) return length;
    return 0;
}

}  // namespace

std::string_view trim_unicode_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t length = white_space_at(text, begin);
        if (length == 0) break;
        begin += length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        const std::size_t length = white_space_before(text, end);
        if (length == 0) break;
        end -= length;
    }
    return text.substr(begin, end - begin);
}

std::vector<std::string_view> split_unicode_space(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t piece_start = 0;
    bool in_piece = false;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = white_space_at(text, at);
        if (length == 0) {
            if (!in_piece) piece_start = at;
            in_piece = true;
            ++at;
            continue;
        }
        if (in_piece) pieces.push_back(text.substr(piece_start, at - piece_start));
        in_piece = false;
        at += length;
    }
    if (in_piece) pieces.push_back(text.substr(piece_start));
    return pieces;
}

}  // namespace tarvo::platform
