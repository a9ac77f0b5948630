/*
 * Turns DER bytes into labelled PEM text and back, with a base64 coder of its own for each
 * direction. Writing encodes the whole input first and only then cuts it into lines. Reading drops
 * carriage returns, takes off the two marker lines, joins the body lines and decodes them in one
 * go. Every refusal on the reading side comes back the same way, as nothing.
 */
#include "pem_text.h"

#include <algorithm>
#include <cstdint>

namespace tarvo::staff {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::size_t kLineLength = 64;

std::string base64(std::string_view bytes) {
    std::string text;
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
        const std::size_t count = std::min<std::size_t>(3, bytes.size() - at);
        std::uint32_t group = 0;
        for (std::size_t i = 0; i < 3; ++i)
            group = (group << 8) | (i < count ? static_cast<std::uint8_t>(bytes[at + i]) : 0u);
        // A group of n bytes gives n + 1 digits and '=' for the rest. The single byte 0x4D makes
        // the group 0x4D0000, whose digits 19 and 16 give "TQ==".
        for (std::size_t i = 0; i < 4; ++i) text += i <= count ? kAlphabet[(group >> (18 - 6 * i)) & 0x3f] : '=';
    }
    return text;
}

// Only the canonical form: padding where the length asks for it, and no bits set beyond the bytes.
std::optional<std::string> from_base64(std::string_view text) {
    if (text.empty() || text.size() % 4 != 0) return std::nullopt;
    const std::size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
    const std::size_t digits = text.size() - padding;
    std::string bytes;
    for (std::size_t at = 0; at < text.size(); at += 4) {
        std::uint32_t group = 0;
        for (std::size_t i = at; i < at + 4; ++i) {
            // The padding stands for zero bits; '=' anywhere else is not a digit.
            const std::size_t value = i < digits ? kAlphabet.find(text[i]) : 0;
            if (value == std::string_view::npos) return std::nullopt;
            group = (group << 6) | static_cast<std::uint32_t>(value);
        }
        const std::size_t count = at + 4 == text.size() ? 3 - padding : 3;
        // The mask covers the bits below the bytes kept: 0xffff for one byte, 0xff for two. "TQ=="
        // passes, while "TR==" leaves 0x1000 under the mask and is refused.
        if (count < 3 && (group & ((1u << (8 * (3 - count))) - 1)) != 0) return std::nullopt;
        for (std::size_t i = 0; i < count; ++i) bytes += static_cast<char>((group >> (16 - 8 * i)) & 0xff);
    }
    return bytes;
}

}  // namespace

std::string write_pem(std::string_view label, std::string_view der) {
    const std::string body = base64(der);
    std::string text = "-----BEGIN " + std::string(label) + "-----\n";
    for (std::size_t at = 0; at < body.size(); at += kLineLength) text += body.substr(at, kLineLength) + "\n";
    return text + "-----END " + std::string(label) + "-----\n";
}

std::optional<std::string> read_pem(std::string_view label, std::string_view text) {
    std::string lines;
    for (const char c : text)
        if (c != '\r') lines += c;
    const std::string begin = "-----BEGIN " + std::string(label) + "-----\n";
    const std::string end = "-----END " + std::string(label) + "-----\n";
    // The size test keeps the subtraction below from wrapping around if the two markers were to
    // overlap.
    if (!lines.starts_with(begin) || !lines.ends_with(end) || lines.size() < begin.size() + end.size())
        return std::nullopt;
    std::string_view body = std::string_view(lines).substr(begin.size(), lines.size() - begin.size() - end.size());
    std::string joined;
    while (!body.empty()) {
        const std::size_t feed = body.find('\n');
        // An empty line, a line over 64 characters or a last line without its feed is refused. An
        // empty body skips this loop and is refused by from_base64.
        if (feed == std::string_view::npos || feed == 0 || feed > kLineLength) return std::nullopt;
        joined += body.substr(0, feed);
        body.remove_prefix(feed + 1);
    }
    return from_base64(joined);
}

}  // namespace tarvo::staff
