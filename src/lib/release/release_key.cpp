/*
 * Converts a P-256 public key between bytes and lower-case hexadecimal, and reads the build's own
 * key through the same parser. Text that parses is given back unchanged by public_key_hex.
 */
#include "release/release_key.h"

#include "tarvo_release_key.h"

namespace tarvo {
namespace {

constexpr std::string_view kHexDigits = "0123456789abcdef";

}  // namespace

std::optional<platform::P256PublicKey> parse_public_key_hex(std::string_view text) {
    platform::P256PublicKey key{};
    // With the length fixed first, both digit positions in the loop are within the text.
    if (text.size() != 2 * key.size()) return std::nullopt;
    for (std::size_t i = 0; i < key.size(); ++i) {
        const std::size_t high = kHexDigits.find(text[2 * i]);
        const std::size_t low = kHexDigits.find(text[2 * i + 1]);
        if (high == std::string_view::npos || low == std::string_view::npos) return std::nullopt;
        // For "4f", high is 4 and low is 15, giving 4 * 16 + 15 = 79.
        key[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    // The byte 0x04 marks an uncompressed point; the compressed forms begin differently and are
    // refused.
    if (key[0] != 0x04) return std::nullopt;
    return key;
}

std::string public_key_hex(const platform::P256PublicKey& key) {
    std::string text;
    for (const std::uint8_t byte : key) {
        text += kHexDigits[byte >> 4];
        text += kHexDigits[byte & 0x0f];
    }
    return text;
}

std::optional<platform::P256PublicKey> built_release_key() {
    const std::string_view setting = build_settings::kReleasePublicKey;
    if (setting.empty()) return std::nullopt;
    // The configuration refuses any other form, so a key that does not read is not built at all.
    return parse_public_key_hex(setting);
}

}  // namespace tarvo
