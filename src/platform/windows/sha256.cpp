/*
 * Computes SHA-256 through CNG, with one hash object per Sha256 and one provider shared by them
 * all. update feeds bytes in, and finish writes the digest and starts afresh, so the same object
 * can hash another message. Failures are thrown as std::runtime_error.
 */
#include "platform/sha256.h"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <stdexcept>

namespace tarvo::platform {
namespace {

BCRYPT_ALG_HANDLE sha256_provider() {
    // Opened on first use and kept for the life of the process. If opening throws, the static
    // stays uninitialized and the next call tries again.
    static const BCRYPT_ALG_HANDLE provider = [] {
        BCRYPT_ALG_HANDLE opened = nullptr;
        if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
            throw std::runtime_error("SHA-256 provider unavailable");
        return opened;
    }();
    return provider;
}

}  // namespace

struct Sha256::State {
    BCRYPT_HASH_HANDLE hash = nullptr;

    State() { start(); }
    ~State() { stop(); }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    void start() {
        if (!BCRYPT_SUCCESS(BCryptCreateHash(sha256_provider(), &hash, nullptr, 0, nullptr, 0, 0)))
            throw std::runtime_error("SHA-256 hash object unavailable");
    }
    void stop() {
        if (hash != nullptr) BCryptDestroyHash(hash);
        // Cleared so that the destructor does not destroy the hash a second time when start throws
        // after a stop.
        hash = nullptr;
    }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {}
// A moved-from object has no state, so it may only be assigned to or destroyed.
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;
Sha256::~Sha256() = default;

void Sha256::update(std::span<const std::byte> bytes) {
    while (!bytes.empty()) {
        const auto count = static_cast<ULONG>(std::min<std::size_t>(bytes.size(), 1u << 30));
        // CNG takes a non-const pointer but does not write through it.
        if (!BCRYPT_SUCCESS(
                BCryptHashData(state_->hash, reinterpret_cast<PUCHAR>(const_cast<std::byte*>(bytes.data())), count, 0)))
            throw std::runtime_error("SHA-256 update failed");
        bytes = bytes.subspan(count);
    }
}

Sha256Digest Sha256::finish() {
    Sha256Digest digest{};
    if (!BCRYPT_SUCCESS(BCryptFinishHash(state_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0)))
        throw std::runtime_error("SHA-256 final failed");
    // A finished CNG hash takes no more data, so it is replaced with a new one.
    reset();
    return digest;
}

void Sha256::reset() {
    state_->stop();
    state_->start();
}

}  // namespace tarvo::platform
