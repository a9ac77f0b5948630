#pragma once
// ECDSA on the curve P-256 over the SHA-256 of a message, from the system's own cryptography:
// the staff's key pairs and signatures, and the player's check of a signature.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace tarvo::platform {

inline constexpr std::size_t kP256ScalarSize = 32;
// An uncompressed point: the byte 0x04, then X and Y, big-endian.
using P256PublicKey = std::array<std::uint8_t, 1 + 2 * kP256ScalarSize>;
// The private scalar, big-endian.
using P256PrivateKey = std::array<std::uint8_t, kP256ScalarSize>;
// r then s, big-endian.
using P256Signature = std::array<std::uint8_t, 2 * kP256ScalarSize>;

struct P256KeyPair {
    P256PrivateKey private_key;
    P256PublicKey public_key;
};

// The system's cryptography refused a key or failed; its message, in English.
struct SignatureError {
    std::string message;
};

std::expected<P256KeyPair, SignatureError> generate_p256_key_pair();

// Signs the SHA-256 of `message`. A key pair whose halves do not belong together is refused.
std::expected<P256Signature, SignatureError> sign_p256_sha256(const P256KeyPair& key,
                                                              std::span<const std::byte> message);

// Whether `signature` is a signature of the SHA-256 of `message` by the holder of `key`; a
// signature with r or s out of range is simply not valid. A key that is not a point of the curve
// is refused.
std::expected<bool, SignatureError> verify_p256_sha256(const P256PublicKey& key, std::span<const std::byte> message,
                                                       const P256Signature& signature);

inline std::expected<bool, SignatureError> verify_p256_sha256(const P256PublicKey& key, std::string_view message,
                                                              const P256Signature& signature) {
    return verify_p256_sha256(key, std::as_bytes(std::span(message)), signature);
}

}  // namespace tarvo::platform
