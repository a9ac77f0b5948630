#pragma once
// Streaming SHA-256 digest (FIPS 180-4) from the system's crypto library.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace tarvo::platform {

using Sha256Digest = std::array<std::uint8_t, 32>;

// Feed bytes with `update`, take the digest with `finish`, which also resets the state for a
// new message. A failure of the system's digest provider is an internal fault and throws
// std::runtime_error.
class Sha256 {
public:
    Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;
    ~Sha256();

    void update(std::span<const std::byte> bytes);
    void update(std::string_view bytes) { update(std::as_bytes(std::span(bytes))); }
    Sha256Digest finish();
    // The digest as 64 lower-case hexadecimal digits.
    std::string finish_hex();
    // Drops what was fed so far.
    void reset();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// 64 lower-case hexadecimal digits.
std::string digest_hex(const Sha256Digest& digest);
// SHA-256 of a whole buffer as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::span<const std::byte> bytes);
inline std::string sha256_hex(std::string_view bytes) { return sha256_hex(std::as_bytes(std::span(bytes))); }

}  // namespace tarvo::platform
