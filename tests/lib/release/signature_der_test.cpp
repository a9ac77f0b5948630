// The DER signature read strictly: what the writer writes reads back as r||s, and every other
// encoding of the two numbers, or anything around them, is refused.
#include <gtest/gtest.h>

#include <algorithm>

#include "release/signature_der.h"

namespace tarvo {
namespace {

using platform::P256Signature;

std::string hex_bytes(std::string_view hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return bytes;
}

// r and s from their first byte and the byte that fills the rest.
P256Signature signature_of(std::uint8_t r_first, std::uint8_t r_fill, std::uint8_t s_first, std::uint8_t s_fill) {
    P256Signature signature;
    std::fill(signature.begin(), signature.begin() + 32, r_fill);
    std::fill(signature.begin() + 32, signature.end(), s_fill);
    signature[0] = r_first;
    signature[32] = s_first;
    return signature;
}

TEST(DerSignature, WrittenFormsReadBack) {
    const struct {
        P256Signature signature;
        std::size_t der_size;
    } cases[] = {
        {signature_of(0x7f, 0x11, 0x01, 0x22), 70},  // no sign byte needed
        {signature_of(0x80, 0x11, 0xff, 0x22), 72},  // both need one: the longest form
        {signature_of(0x00, 0x00, 0x00, 0x80), 39},  // short numbers: r = 0, fixed below
    };
    for (auto [signature, der_size] : cases) {
        signature[31] |= 0x01;  // r is never zero
        const std::string der = write_der_signature(signature);
        EXPECT_EQ(der.size(), der_size);
        EXPECT_LE(der.size(), kDerSignatureLimit);
        EXPECT_EQ(read_der_signature(der), signature);
    }
    P256Signature small{};
    small[31] = 0x05;
    small[63] = 0x80;
    EXPECT_EQ(write_der_signature(small), hex_bytes("300702010502020080"));
}

TEST(DerSignature, EveryOtherEncodingIsRefused) {
    // r = 5 and s = 0x80 have one DER form: 30 07 02 01 05 02 02 00 80.
    const struct {
        std::string hex;
        std::string refusal;
    } cases[] = {
        {"", "DER signature: sequence expected"},
        {"310702010502020080", "DER signature: sequence expected"},
        {"3007020105020200", "DER signature: sequence truncated"},
        {"30070201050202008000", "DER signature: bytes after the sequence"},
        {"308107020105020200800", "DER signature: sequence length not in short form"},
        {"30080201050202008000", "DER signature: bytes after s"},
        {"3003020105", "DER signature: s expected"},
        {"300703010502020080", "DER signature: r expected"},
        {"300702010502030080", "DER signature: s truncated"},
        {"3006020105020180", "DER signature: s negative"},
        {"30080202000502020080", "DER signature: r not in shortest form"},
        {"30070201050202007f", "DER signature: s not in shortest form"},
        {"3006020100020101", "DER signature: r zero"},
        {"30060201050201"
         "00",
         "DER signature: s zero"},
        {"30050200020101", "DER signature: r empty"},
        {"3026022101" + std::string(64, '1') + "020101", "DER signature: r too large"},
    };
    for (const auto& [hex, refusal] : cases) {
        SCOPED_TRACE(hex);
        const auto read = read_der_signature(hex_bytes(hex));
        ASSERT_FALSE(read);
        EXPECT_EQ(full_text(read.error()), refusal);
    }
    EXPECT_TRUE(read_der_signature(hex_bytes("300702010502020080")));
}

}  // namespace
}  // namespace tarvo
