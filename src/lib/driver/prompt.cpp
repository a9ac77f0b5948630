#include "driver/prompt.h"

#include <cstdint>

#include "platform/console.h"
#include "platform/text.h"

namespace tarvo {
namespace {

// The code points with the Unicode White_Space property.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::size_t sequence_length(std::uint8_t lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    return 2;
}

// Decodes the sequence at `offset` of well-formed UTF-8.
char32_t decode_at(std::string_view text, std::size_t offset, std::size_t length) {
    const auto byte = [&](std::size_t k) { return static_cast<char32_t>(static_cast<std::uint8_t>(text[offset + k])); };
    if (length == 1) return byte(0);
    char32_t c = byte(0) & (0xFFu >> (length + 1));
    for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (byte(k) & 0x3F);
    return c;
}

}  // namespace

std::string trim_unicode_white_space(std::string_view input) {
    const std::string text = platform::sanitize_utf8(input);
    std::size_t begin = 0;
    std::size_t end = 0;  // end of the last character that is not white space
    bool seen_text = false;
    for (std::size_t offset = 0; offset < text.size();) {
        const std::size_t length = sequence_length(static_cast<std::uint8_t>(text[offset]));
        if (!is_white_space(decode_at(text, offset, length))) {
            if (!seen_text) begin = offset;
            seen_text = true;
            end = offset + length;
        }
        offset += length;
    }
    return seen_text ? text.substr(begin, end - begin) : std::string();
}

Result<std::string> prompt_line(std::string_view text) {
    // Standard output is written unbuffered, so the question is on screen before the read.
    std::string question(text);
    question += "\n> ";
    if (auto written = platform::write_standard_output(question); !written) return failed(fail_os(written.error()));
    auto line = platform::read_standard_input_line();
    if (!line) return failed(fail_os(line.error()));
    if (line->empty()) return failed(fail("INPUT_CLOSED"));
    return trim_unicode_white_space(*line);
}

}  // namespace tarvo
