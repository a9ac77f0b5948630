/*
 * Generates P-256 key pairs and makes and checks ECDSA signatures over SHA-256 with OpenSSL. Keys
 * and signatures cross the interface as fixed-size byte arrays, while OpenSSL works with key
 * objects and DER signatures, so signing and verifying both import the key through key_from and
 * convert the signature. OpenSSL objects sit in owning handles, which lets every early return
 * release them. Failures become a SignatureError built by refused, which also empties OpenSSL's
 * error queue.
 */
#include "platform/signature.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <memory>
#include <vector>

namespace tarvo::platform {
namespace {

// The release function is a template argument, so the deleter holds no state and a handle needs no
// function pointer of its own.
template <auto release>
struct Releaser {
    template <typename T>
    void operator()(T* object) const {
        release(object);
    }
};
using PkeyHandle = std::unique_ptr<EVP_PKEY, Releaser<EVP_PKEY_free>>;
using PkeyContext = std::unique_ptr<EVP_PKEY_CTX, Releaser<EVP_PKEY_CTX_free>>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, Releaser<EVP_MD_CTX_free>>;
using ParamBuilder = std::unique_ptr<OSSL_PARAM_BLD, Releaser<OSSL_PARAM_BLD_free>>;
using Params = std::unique_ptr<OSSL_PARAM, Releaser<OSSL_PARAM_free>>;
using BigNumber = std::unique_ptr<BIGNUM, Releaser<BN_clear_free>>;
using EcdsaSignature = std::unique_ptr<ECDSA_SIG, Releaser<ECDSA_SIG_free>>;

constexpr const char* kCurveName = "prime256v1";

// The library's own reason for the last failure, after what was being done.
std::unexpected<SignatureError> refused(std::string_view step) {
    std::string message(step);
    // This takes the oldest entry in the thread's error queue. The rest is cleared below, so that
    // a leftover cannot appear as the reason for a later, unrelated failure.
    if (const unsigned long code = ERR_get_error(); code != 0) {
        char reason[256];
        ERR_error_string_n(code, reason, sizeof reason);
        message += ": ";
        message += reason;
    }
    ERR_clear_error();
    return std::unexpected(SignatureError{message});
}

// A key from its public point and, when given, its private scalar.
std::expected<PkeyHandle, SignatureError> key_from(const P256PublicKey& public_key, const P256PrivateKey* private_key) {
    ParamBuilder builder(OSSL_PARAM_BLD_new());
    if (!builder) return refused("P-256 key parameters unavailable");
    BigNumber scalar;
    if (private_key != nullptr) {
        // The bytes are read as a big-endian number. The handle frees it with BN_clear_free, which
        // wipes the scalar from memory first.
        scalar.reset(BN_bin2bn(private_key->data(), static_cast<int>(private_key->size()), nullptr));
        if (!scalar) return refused("P-256 private scalar unavailable");
    }
    // The builder refers to the pushed values instead of copying them, so the name, the point and
    // the scalar must stay alive until OSSL_PARAM_BLD_to_param has run. Without a private key the
    // last push is skipped.
    if (OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, kCurveName, 0) != 1 ||
        OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, public_key.data(),
                                         public_key.size()) != 1 ||
        (scalar && OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_PRIV_KEY, scalar.get()) != 1))
        return refused("P-256 key parameters unavailable");
    Params params(OSSL_PARAM_BLD_to_param(builder.get()));
    PkeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    if (!params || !context || EVP_PKEY_fromdata_init(context.get()) != 1)
        return refused("P-256 key import unavailable");
    EVP_PKEY* key = nullptr;
    if (EVP_PKEY_fromdata(context.get(), &key, scalar ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params.get()) != 1)
        return refused("P-256 key refused");
    PkeyHandle handle(key);
    // The import reads the point as given; whether it lies on the curve, and whether a private
    // scalar belongs to it, is checked here.
    PkeyContext check(EVP_PKEY_CTX_new_from_pkey(nullptr, handle.get(), nullptr));
    if (!check) return refused("P-256 key check unavailable");
    // The pairwise check recomputes the point from the scalar and compares it with the given one,
    // so a public key paired with the wrong private key is refused here. With no scalar, only the
    // point can be checked.
    const int valid = scalar ? EVP_PKEY_pairwise_check(check.get()) : EVP_PKEY_public_check(check.get());
    if (valid != 1) return refused("P-256 key refused");
    return handle;
}

}  // namespace

std::expected<P256KeyPair, SignatureError> generate_p256_key_pair() {
    PkeyHandle key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    if (!key) return refused("P-256 key generation failed");
    P256KeyPair pair{};
    BIGNUM* scalar = nullptr;
    if (EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_PRIV_KEY, &scalar) != 1)
        return refused("P-256 private scalar unavailable");
    // OpenSSL allocated this number for the caller, so it is owned at once and wiped on each way
    // out.
    const BigNumber owned(scalar);
    // The padded form writes leading zeros, so a scalar that happens to be one byte short still
    // fills the array, with a zero in front. A number too large for the array gives a negative
    // result.
    if (BN_bn2binpad(owned.get(), pair.private_key.data(), static_cast<int>(pair.private_key.size())) < 0)
        return refused("P-256 private scalar unavailable");
    std::size_t length = 0;
    // The public key must be an uncompressed point: the byte 0x04 followed by the X and Y
    // coordinates, filling the array exactly. A compressed point would be shorter and is refused
    // by the length test.
    if (EVP_PKEY_get_octet_string_param(key.get(), OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, pair.public_key.data(),
                                        pair.public_key.size(), &length) != 1 ||
        length != pair.public_key.size() || pair.public_key[0] != 0x04)
        return refused("P-256 public point unavailable");
    return pair;
}

std::expected<P256Signature, SignatureError> sign_p256_sha256(const P256KeyPair& key,
                                                              std::span<const std::byte> message) {
    // The pair is imported and checked anew for each signature, so a mismatched pair fails before
    // anything is signed.
    auto handle = key_from(key.public_key, &key.private_key);
    if (!handle) return std::unexpected(std::move(handle.error()));
    DigestContext context(EVP_MD_CTX_new());
    if (!context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, handle->get()) != 1)
        return refused("ECDSA signing unavailable");
    std::size_t length = 0;
    const auto* data = reinterpret_cast<const unsigned char*>(message.data());
    // With a null output this call only reports an upper bound for the DER size. The second call
    // writes the signature and lowers length to the size really used, which is why parsing takes
    // length and not der.size().
    if (EVP_DigestSign(context.get(), nullptr, &length, data, message.size()) != 1)
        return refused("ECDSA signing failed");
    std::vector<unsigned char> der(length);
    if (EVP_DigestSign(context.get(), der.data(), &length, data, message.size()) != 1)
        return refused("ECDSA signing failed");
    const unsigned char* cursor = der.data();
    EcdsaSignature parsed(d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(length)));
    if (!parsed) return refused("ECDSA signature unreadable");
    P256Signature signature{};
    // Both pointers are borrowed from parsed, which must outlive their use below.
    const BIGNUM* r = ECDSA_SIG_get0_r(parsed.get());
    const BIGNUM* s = ECDSA_SIG_get0_s(parsed.get());
    // DER drops leading zeros, so r and s vary in length. Padding each to kP256ScalarSize keeps r
    // in the first half and s always starting at the same offset, where verify_p256_sha256 reads
    // it.
    if (BN_bn2binpad(r, signature.data(), kP256ScalarSize) < 0 ||
        BN_bn2binpad(s, signature.data() + kP256ScalarSize, kP256ScalarSize) < 0)
        return refused("ECDSA signature out of range");
    return signature;
}

// An error means the check could not be carried out, for instance because the key was refused; a
// signature that does not match is a normal result of false.
std::expected<bool, SignatureError> verify_p256_sha256(const P256PublicKey& key, std::span<const std::byte> message,
                                                       const P256Signature& signature) {
    auto handle = key_from(key, nullptr);
    if (!handle) return std::unexpected(std::move(handle.error()));
    EcdsaSignature encoded(ECDSA_SIG_new());
    BigNumber r(BN_bin2bn(signature.data(), kP256ScalarSize, nullptr));
    BigNumber s(BN_bin2bn(signature.data() + kP256ScalarSize, kP256ScalarSize, nullptr));
    // ECDSA_SIG_set0 takes ownership only when it succeeds. On failure r and s still belong to
    // their handles, so they may be released only after this test.
    if (!encoded || !r || !s || ECDSA_SIG_set0(encoded.get(), r.get(), s.get()) != 1)
        return refused("ECDSA signature unavailable");
    // The signature owns both numbers now.
    static_cast<void>(r.release());
    static_cast<void>(s.release());
    unsigned char* der = nullptr;
    // Given a null pointer, the encoder allocates the buffer itself, and it has to be freed with
    // OPENSSL_free.
    const int der_length = i2d_ECDSA_SIG(encoded.get(), &der);
    if (der_length <= 0) return refused("ECDSA signature unavailable");
    const std::unique_ptr<unsigned char, decltype([](unsigned char* bytes) { OPENSSL_free(bytes); })> owned(der);
    DigestContext context(EVP_MD_CTX_new());
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, handle->get()) != 1)
        return refused("ECDSA verification unavailable");
    const int verdict = EVP_DigestVerify(context.get(), der, static_cast<std::size_t>(der_length),
                                         reinterpret_cast<const unsigned char*>(message.data()), message.size());
    // Anything but 1 is a signature that does not hold, whether the library calls it wrong (0) or
    // unusable (r or s zero, or not below the order).
    ERR_clear_error();
    return verdict == 1;
}

}  // namespace tarvo::platform
