/*
 * Incremental SHA-256 over one OpenSSL digest context. The context is started on construction and
 * again by finish and reset, so one object can hash message after message. OpenSSL failures are
 * thrown as std::runtime_error.
 */
#include "platform/sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace tarvo::platform {

struct Sha256::State {
    EVP_MD_CTX* context = nullptr;

    State() : context(EVP_MD_CTX_new()) {
        if (context == nullptr) throw std::runtime_error("SHA-256 context unavailable");
        start();
    }
    ~State() { EVP_MD_CTX_free(context); }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    void start() {
        if (EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1) throw std::runtime_error("SHA-256 init failed");
    }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {}
// Moving hands the State over and leaves the source without one, so a moved-from object must be
// assigned again before update, finish or reset.
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;
Sha256::~Sha256() = default;

void Sha256::update(std::span<const std::byte> bytes) {
    if (bytes.empty()) return;
    if (EVP_DigestUpdate(state_->context, bytes.data(), bytes.size()) != 1)
        throw std::runtime_error("SHA-256 update failed");
}

Sha256Digest Sha256::finish() {
    Sha256Digest digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(state_->context, digest.data(), &length) != 1 || length != digest.size())
        throw std::runtime_error("SHA-256 final failed");
    // A finalised context accepts no more data until it is initialised again; restarting here
    // makes the next update begin a new message.
    state_->start();
    return digest;
}

void Sha256::reset() { state_->start(); }

}  // namespace tarvo::platform
