/*
 * Generates P-256 key pairs, and signs and verifies messages by ECDSA over their SHA-256 hash.
 * Callers hold keys as plain bytes: import_key turns them into a CNG blob and a KeyHandle for the
 * length of one call, and key generation takes an exported blob apart into the same byte form.
 * Failed CNG key and signature calls come back as SignatureError text that names the step, while a
 * signature that does not match is the ordinary result false.
 */
#include "platform/signature.h"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/sha256.h"

namespace tarvo::platform {
namespace {

// What the system's STATUS_INVALID_SIGNATURE says: the signature does not hold for the key.
constexpr NTSTATUS kInvalidSignature = static_cast<NTSTATUS>(0xC000A000L);

std::unexpected<SignatureError> refused(std::string_view step, NTSTATUS status) {
    // "0x", eight digits and the NUL take 11 bytes. The message then reads like "ECDSA signing
    // failed (NTSTATUS 0xC000000D)".
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
    return std::unexpected(SignatureError{std::string(step) + " (NTSTATUS " + code + ")"});
}

std::expected<BCRYPT_ALG_HANDLE, SignatureError> ecdsa_provider() {
    static BCRYPT_ALG_HANDLE provider = nullptr;
    // The initializer writes to provider, so provider must be declared first. Both run once per
    // process, so a failed open is remembered and refused again on later calls.
    static const NTSTATUS opened = BCryptOpenAlgorithmProvider(&provider, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0);
    if (!BCRYPT_SUCCESS(opened)) return refused("ECDSA P-256 provider unavailable", opened);
    return provider;
}

class KeyHandle {
public:
    KeyHandle() = default;
    // Two copies would destroy the same key twice.
    KeyHandle(const KeyHandle&) = delete;
    KeyHandle& operator=(const KeyHandle&) = delete;
    ~KeyHandle() {
        if (handle_ != nullptr) BCryptDestroyKey(handle_);
    }
    // For a CNG call to fill while the handle is still null; writing over a held key would leak
    // it.
    BCRYPT_KEY_HANDLE* out() { return &handle_; }
    BCRYPT_KEY_HANDLE get() const { return handle_; }

private:
    BCRYPT_KEY_HANDLE handle_ = nullptr;
};

// The system's key blob: its header, X, Y and, for a private key, the scalar.
std::vector<UCHAR> key_blob(const P256PublicKey& public_key, const P256PrivateKey* private_key) {
    BCRYPT_ECCKEY_BLOB header{};
    header.dwMagic = private_key != nullptr ? BCRYPT_ECDSA_PRIVATE_P256_MAGIC : BCRYPT_ECDSA_PUBLIC_P256_MAGIC;
    // The size of one number, not of the blob. With 32-byte numbers and an 8-byte header, a public
    // blob has 72 bytes and a private one 104.
    header.cbKey = kP256ScalarSize;
    std::vector<UCHAR> blob(sizeof header);
    std::memcpy(blob.data(), &header, sizeof header);
    // Skips the leading form byte, which the blob has no place for.
    blob.insert(blob.end(), public_key.begin() + 1, public_key.end());
    if (private_key != nullptr) blob.insert(blob.end(), private_key->begin(), private_key->end());
    return blob;
}

// A null private_key imports a key that can only verify; otherwise both halves go in and the key
// can sign. The caller's KeyHandle owns the result.
std::expected<void, SignatureError> import_key(const P256PublicKey& public_key, const P256PrivateKey* private_key,
                                               KeyHandle& key) {
    // Only the uncompressed form is a point here; the system's blob takes X and Y without it.
    if (public_key[0] != 0x04) return std::unexpected(SignatureError{"P-256 key refused: not an uncompressed point"});
    auto provider = ecdsa_provider();
    if (!provider) return std::unexpected(std::move(provider.error()));
    std::vector<UCHAR> blob = key_blob(public_key, private_key);
    const NTSTATUS status =
        BCryptImportKeyPair(*provider, nullptr, private_key != nullptr ? BCRYPT_ECCPRIVATE_BLOB : BCRYPT_ECCPUBLIC_BLOB,
                            key.out(), blob.data(), static_cast<ULONG>(blob.size()), 0);
    // The blob may hold the private scalar, so it is wiped before the status is looked at, on
    // success and failure alike.
    SecureZeroMemory(blob.data(), blob.size());
    if (!BCRYPT_SUCCESS(status)) return refused("P-256 key refused", status);
    return {};
}

}  // namespace

std::expected<P256KeyPair, SignatureError> generate_p256_key_pair() {
    auto provider = ecdsa_provider();
    if (!provider) return std::unexpected(std::move(provider.error()));
    KeyHandle key;
    if (const NTSTATUS status = BCryptGenerateKeyPair(*provider, key.out(), 256, 0); !BCRYPT_SUCCESS(status))
        return refused("P-256 key generation failed", status);
    // CNG does not let a generated key be used or exported until it is finalized.
    if (const NTSTATUS status = BCryptFinalizeKeyPair(key.get(), 0); !BCRYPT_SUCCESS(status))
        return refused("P-256 key generation failed", status);
    // Room for the header, X, Y and the private scalar.
    std::vector<UCHAR> blob(sizeof(BCRYPT_ECCKEY_BLOB) + 3 * kP256ScalarSize);
    ULONG length = 0;
    if (const NTSTATUS status = BCryptExportKey(key.get(), nullptr, BCRYPT_ECCPRIVATE_BLOB, blob.data(),
                                                static_cast<ULONG>(blob.size()), &length, 0);
        !BCRYPT_SUCCESS(status))
        return refused("P-256 key export failed", status);
    BCRYPT_ECCKEY_BLOB header{};
    std::memcpy(&header, blob.data(), sizeof header);
    // The fixed offsets below hold only for this exact layout, so size, kind and number length are
    // checked before the blob is split.
    if (length != blob.size() || header.dwMagic != BCRYPT_ECDSA_PRIVATE_P256_MAGIC || header.cbKey != kP256ScalarSize)
        return std::unexpected(SignatureError{"P-256 key export has an unexpected form"});
    P256KeyPair pair{};
    pair.public_key[0] = 0x04;
    const UCHAR* point = blob.data() + sizeof header;
    // X and Y fill bytes 1 to 64 of the public key, behind the form byte. The scalar starts 64
    // bytes after the header.
    std::copy_n(point, 2 * kP256ScalarSize, pair.public_key.begin() + 1);
    std::copy_n(point + 2 * kP256ScalarSize, kP256ScalarSize, pair.private_key.begin());
    // Clears the working copy of the private scalar; the returned pair still holds its own.
    SecureZeroMemory(blob.data(), blob.size());
    return pair;
}

std::expected<P256Signature, SignatureError> sign_p256_sha256(const P256KeyPair& key,
                                                              std::span<const std::byte> message) {
    KeyHandle handle;
    if (auto imported = import_key(key.public_key, &key.private_key, handle); !imported)
        return std::unexpected(std::move(imported.error()));
    // Sha256 reports its failures by throwing, so those leave this function as exceptions and not
    // as a SignatureError.
    Sha256 digest;
    digest.update(message);
    Sha256Digest hash = digest.finish();
    P256Signature signature{};
    ULONG length = 0;
    if (const NTSTATUS status = BCryptSignHash(handle.get(), nullptr, hash.data(), static_cast<ULONG>(hash.size()),
                                               signature.data(), static_cast<ULONG>(signature.size()), &length, 0);
        !BCRYPT_SUCCESS(status))
        return refused("ECDSA signing failed", status);
    // CNG writes the two signature numbers at fixed width, one after the other, so a full
    // signature fills the array exactly.
    if (length != signature.size()) return std::unexpected(SignatureError{"ECDSA signature has an unexpected length"});
    return signature;
}

std::expected<bool, SignatureError> verify_p256_sha256(const P256PublicKey& key, std::span<const std::byte> message,
                                                       const P256Signature& signature) {
    KeyHandle handle;
    if (auto imported = import_key(key, nullptr, handle); !imported)
        return std::unexpected(std::move(imported.error()));
    Sha256 digest;
    digest.update(message);
    Sha256Digest hash = digest.finish();
    // CNG takes a non-const pointer, so it gets a copy of the caller's signature.
    P256Signature checked = signature;
    const NTSTATUS status = BCryptVerifySignature(handle.get(), nullptr, hash.data(), static_cast<ULONG>(hash.size()),
                                                  checked.data(), static_cast<ULONG>(checked.size()), 0);
    if (BCRYPT_SUCCESS(status)) return true;
    // Only this status means a mismatch. Other failures are errors, so a caller can tell a bad
    // signature from a check that could not be made.
    if (status == kInvalidSignature) return false;
    return refused("ECDSA verification failed", status);
}

}  // namespace tarvo::platform
