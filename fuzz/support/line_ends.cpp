/*
 * Inserts a carriage return before each line feed, so "a\nb" becomes "a\r\nb"; other characters
 * are copied unchanged.
 */
#include "line_ends.h"

namespace tarvo::fuzz {

std::string with_crlf_line_ends(std::string_view text) {
    std::string converted;
    converted.reserve(text.size() + text.size() / 8);
    for (const char c : text) {
        if (c == '\n') converted += '\r';
        converted += c;
    }
    return converted;
}

}  // namespace tarvo::fuzz
