/*
 * Parses by eating the text from the front: parse_content_range strips the unit, then each
 * take_number call removes one number with its separator and leaves the remainder for the next
 * call. The calls must therefore stay in the order first, last, length, and the first piece that
 * does not fit ends the parse with nothing.
 */
#include "server/content_range.h"

#include <charconv>

namespace tarvo {
namespace {

// Digits up to `end` (or to the end of the text), consumed from `text`.
std::optional<std::uint64_t> take_number(std::string_view& text, std::optional<char> end) {
    const std::size_t stop = end ? text.find(*end) : text.size();
    if (stop == std::string_view::npos || stop == 0) return std::nullopt;
    const std::string_view digits = text.substr(0, stop);
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t value = 0;
    const auto [rest, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The digits are already checked, so this catches overflow: 18446744073709551616 is one too
    // many.
    if (error != std::errc() || rest != digits.data() + digits.size()) return std::nullopt;
    text.remove_prefix(end ? stop + 1 : stop);
    return value;
}

}  // namespace

std::optional<ContentRange> parse_content_range(std::string_view text) {
    constexpr std::string_view kUnit = "bytes ";
    if (!text.starts_with(kUnit)) return std::nullopt;
    text.remove_prefix(kUnit.size());
    const auto first = take_number(text, '-');
    if (!first) return std::nullopt;
    const auto last = take_number(text, '/');
    if (!last) return std::nullopt;
    const auto length = take_number(text, std::nullopt);
    if (!length || !text.empty()) return std::nullopt;
    // Since last is inclusive, 0-99/100 passes and 0-100/100 does not.
    if (*first > *last || *last >= *length) return std::nullopt;
    return ContentRange{*first, *last, *length};
}

}  // namespace tarvo
