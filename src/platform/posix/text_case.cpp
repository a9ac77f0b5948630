/*
 * Lowercases UTF-8 text one code point at a time: the input is sanitized, then each code point is
 * decoded, mapped and encoded again. The decoder does no checks of its own and depends on that
 * first step.
 */
#include "platform/text_case.h"

#include <clocale>
#include <cwctype>
#include <locale.h>

#include "platform/text.h"

namespace tarvo::platform {
namespace {

// The C.UTF-8 locale carries the Unicode case tables whatever the process's own locale is.
locale_t unicode_locale() {
    // Created once and kept for the life of the process. It is null when the system has no C.UTF-8
    // locale, and lowercase_text then falls back to ASCII.
    static const locale_t locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return locale;
}

// Expects i at the first byte of a complete, valid sequence and moves it past that sequence. The
// bytes C3 89 give (3 << 6) | 9 = 0xC9.
char32_t decode(std::string_view text, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(text[k])); };
    const char32_t lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    if (lead < 0xE0) {
        const char32_t code = ((lead & 0x1F) << 6) | (byte(i + 1) & 0x3F);
        i += 2;
        return code;
    }
    if (lead < 0xF0) {
        const char32_t code = ((lead & 0x0F) << 12) | ((byte(i + 1) & 0x3F) << 6) | (byte(i + 2) & 0x3F);
        i += 3;
        return code;
    }
    const char32_t code =
        ((lead & 0x07) << 18) | ((byte(i + 1) & 0x3F) << 12) | ((byte(i + 2) & 0x3F) << 6) | (byte(i + 3) & 0x3F);
    i += 4;
    return code;
}

// The reverse of decode: 0xE9 is below 0x800 and becomes C3 A9.
void encode(char32_t code, std::string& out) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

}  // namespace

std::string lowercase_text(std::string_view utf8) {
    const std::string text = sanitize_utf8(utf8);
    const locale_t locale = unicode_locale();
    std::string out;
    // Only an estimate, since a lowercase form can need more bytes: U+023A takes two and its
    // lowercase U+2C65 three.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const char32_t code = decode(text, i);
        // Without the locale only A to Z change, by adding 32; other code points pass through as
        // they are.
        const wint_t lower = locale != static_cast<locale_t>(nullptr)
                                 ? ::towlower_l(static_cast<wint_t>(code), locale)
                                 : static_cast<wint_t>(code >= U'A' && code <= U'Z' ? code + 32 : code);
        encode(static_cast<char32_t>(lower), out);
    }
    return out;
}

}  // namespace tarvo::platform
