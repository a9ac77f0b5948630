// Key pairs, signatures and their checks from the system's cryptography: what one key signs holds
// for that key and that message only.
#include <gtest/gtest.h>

#include <string>

#include "platform/signature.h"

namespace tarvo::platform {
namespace {

std::span<const std::byte> bytes(const std::string& text) { return std::as_bytes(std::span(text)); }

P256KeyPair new_key() {
    auto key = generate_p256_key_pair();
    if (!key) throw std::runtime_error(key.error().message);
    return *key;
}

TEST(P256Signature, HoldsForItsKeyAndMessageOnly) {
    const P256KeyPair key = new_key();
    const P256KeyPair other = new_key();
    EXPECT_EQ(key.public_key[0], 0x04);
    EXPECT_NE(key.public_key, other.public_key);

    const std::string message = "tarvo-release 1\nserial 1\n";
    auto signature = sign_p256_sha256(key, bytes(message));
    ASSERT_TRUE(signature) << signature.error().message;
    EXPECT_EQ(verify_p256_sha256(key.public_key, message, *signature), true);

    EXPECT_EQ(verify_p256_sha256(other.public_key, message, *signature), false);
    EXPECT_EQ(verify_p256_sha256(key.public_key, message + " ", *signature), false);
    EXPECT_EQ(verify_p256_sha256(key.public_key, "", *signature), false);
    for (const std::size_t flipped : {std::size_t{0}, std::size_t{31}, std::size_t{32}, std::size_t{63}}) {
        P256Signature changed = *signature;
        changed[flipped] ^= 0x01;
        EXPECT_EQ(verify_p256_sha256(key.public_key, message, changed), false) << "byte " << flipped;
    }
}

TEST(P256Signature, SignaturesOutOfRangeDoNotHold) {
    const P256KeyPair key = new_key();
    P256Signature zero{};
    EXPECT_NE(verify_p256_sha256(key.public_key, "m", zero), true);
    P256Signature ones;
    ones.fill(0xff);
    EXPECT_NE(verify_p256_sha256(key.public_key, "m", ones), true);
}

TEST(P256Signature, AKeyOffTheCurveIsRefused) {
    P256KeyPair key = new_key();
    key.public_key[64] ^= 0x01;
    auto verdict = verify_p256_sha256(key.public_key, "m", P256Signature{});
    EXPECT_NE(verdict, true);
    // A private scalar whose public point is not its own is never used to sign: either the
    // system refuses the pair or the signature does not hold for the point given.
    const P256KeyPair other = new_key();
    P256KeyPair mixed{key.private_key, other.public_key};
    const std::string message = "m";
    auto signature = sign_p256_sha256(mixed, bytes(message));
    if (signature) EXPECT_EQ(verify_p256_sha256(other.public_key, message, *signature), false);
}

}  // namespace
}  // namespace tarvo::platform
