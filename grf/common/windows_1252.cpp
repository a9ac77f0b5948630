/*
 * Converts between Windows-1252 bytes and UTF-8 text, one character at a time. Both directions
 * share kHighControls: decoding indexes it with the byte, encoding searches it for the code point
 * and turns the index back into a byte. Encoding gives up at the first malformed sequence or
 * character without a byte.
 */
#include "grf/common/windows_1252.h"

#include <array>

#include "grf/common/utf8.h"

namespace grf {
namespace {

// Code points of the bytes 0x80 to 0x9F. The five bytes that have no printable character of
// their own map to the control code point of the same value, so that they round-trip.
constexpr std::array<char32_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  //
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  //
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  //
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char32_t code_point_of(std::uint8_t byte) {
    if (byte >= 0x80 && byte <= 0x9F) return kHighControls[byte - 0x80];
    return byte;
}

// Three bytes are enough, since the largest code point in the table is 0x2122. For example, 0x20AC
// becomes E2 82 AC.
void append_utf8(std::string& out, char32_t code_point) {
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

std::optional<std::uint8_t> byte_of(char32_t code_point) {
    // Code points 0x80 to 0x9F are left to the table search: 0x81 is in it and maps to itself,
    // while 0x80 is not and yields nothing.
    if (code_point < 0x80 || (code_point >= 0xA0 && code_point <= 0xFF)) return static_cast<std::uint8_t>(code_point);
    for (std::size_t i = 0; i < kHighControls.size(); ++i)
        if (kHighControls[i] == code_point) return static_cast<std::uint8_t>(0x80 + i);
    return std::nullopt;
}

}  // namespace

std::string decode_windows_1252(std::span<const std::uint8_t> bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (const std::uint8_t byte : bytes) append_utf8(text, code_point_of(byte));
    return text;
}

std::optional<Bytes> encode_windows_1252(std::string_view utf8_text) {
    Bytes bytes;
    bytes.reserve(utf8_text.size());
    std::size_t pos = 0;
    while (pos < utf8_text.size()) {
        // The loop relies on this call to move pos past the character it read.
        const std::optional<char32_t> code_point = next_utf8_code_point(utf8_text, pos);
        if (!code_point) return std::nullopt;
        const std::optional<std::uint8_t> byte = byte_of(*code_point);
        if (!byte) return std::nullopt;
        bytes.push_back(*byte);
    }
    return bytes;
}

}  // namespace grf
