/*
 * Trims and splits UTF-8 text at Unicode white space without copying, so the results are views
 * that live only as long as the caller's buffer. Both operations rest on one decoder that measures
 * the white-space character at a byte position. Malformed bytes are not reported.
 */
#include "server/unicode_space.h"

#include <cstddef>
#include <cstdint>

namespace tarvo {
namespace {

// The range ends at U+200A, so the zero-width space U+200B counts as text.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Length in bytes of the white-space character at text[at], or 0 when none starts there.
std::size_t white_space_at(std::string_view text, std::size_t at) {
    // Without the cast, a signed char would make 0xC2 negative and the ASCII test below would
    // accept it.
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    const std::uint8_t lead = byte(at);
    if (lead < 0x80) return is_white_space(lead) ? 1 : 0;
    std::size_t length = 0;
    char32_t c = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        c = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        c = lead & 0x0F;
    } else {
        return 0;  // every white-space character is one to three bytes long
    }
    // A sequence cut off by the end of the text is not white space, and its missing bytes are
    // never read.
    if (at + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(at + k) & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: C2 A0 starts as 0x02, shifts to 0x80 and gains
        // 0x20, giving U+00A0.
        c = (c << 6) | (byte(at + k) & 0x3F);
    }
    return is_white_space(c) ? length : 0;
}

// Length of the white-space character that ends just before `end`, or 0.
std::size_t white_space_before(std::string_view text, std::size_t end) {
    // The match must end exactly at `end`. For E3 80 80 (U+3000), lengths 1 and 2 start on a
    // continuation byte and give 0; length 3 matches.
    for (std::size_t length = 1; length <= 3 && length <= end; ++length)
        if (white_space_at(text, end - length) == length) return length;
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
    // When the text is all white space, `begin` is already at its end, so this loop does not run
    // and the result is empty.
    while (end > begin) {
        const std::size_t length = white_space_before(text, end);
        if (length == 0) break;
        end -= length;
    }
    return text.substr(begin, end - begin);
}

std::vector<std::string_view> split_unicode_space(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t at = 0;
    std::size_t piece_start = 0;
    bool in_piece = false;
    while (at < text.size()) {
        const std::size_t length = white_space_at(text, at);
        if (length == 0) {
            if (!in_piece) piece_start = at;
            in_piece = true;
            // Stepping by single bytes cannot split a character, because a continuation byte is
            // never taken for the start of white space.
            ++at;
            continue;
        }
        // Only an open piece is stored, so leading, trailing or repeated white space yields no
        // empty pieces.
        if (in_piece) pieces.push_back(text.substr(piece_start, at - piece_start));
        in_piece = false;
        at += length;
    }
    if (in_piece) pieces.push_back(text.substr(piece_start));
    return pieces;
}

}  // namespace tarvo
