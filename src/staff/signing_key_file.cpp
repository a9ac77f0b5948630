#include "signing_key_file.h"

#include <algorithm>

#include "pem_text.h"
#include "platform/file.h"

namespace tarvo::staff {
namespace {

using namespace std::string_view_literals;

constexpr std::string_view kLabel = "EC PRIVATE KEY";
// SEQUENCE, version 1, then the header of the 32-byte private scalar.
constexpr std::string_view kBeforeScalar = "\x30\x77\x02\x01\x01\x04\x20"sv;
// [0] the curve P-256, then [1] the header of the uncompressed public point.
// (The literal's length is its own: it ends in the bit string's zero byte of unused bits.)
constexpr std::string_view kBeforePoint = "\xa0\x0a\x06\x08\x2a\x86\x48\xce\x3d\x03\x01\x07\xa1\x44\x03\x42\x00"sv;
constexpr std::size_t kDerSize =
    kBeforeScalar.size() + platform::kP256ScalarSize + kBeforePoint.size() + std::tuple_size_v<platform::P256PublicKey>;
static_assert(kDerSize == 0x79, "a SEQUENCE of 0x77 bytes after its two-byte header");
// A key file is a few hundred bytes; a larger file is not one.
constexpr std::uint64_t kKeyFileLimit = 4096;

Failure refused(std::string_view why) { return fail("chave privada invalida: " + std::string(why)); }

}  // namespace

std::string signing_key_pem(const platform::P256KeyPair& key) {
    std::string der(kBeforeScalar);
    der.append(reinterpret_cast<const char*>(key.private_key.data()), key.private_key.size());
    der += kBeforePoint;
    der.append(reinterpret_cast<const char*>(key.public_key.data()), key.public_key.size());
    return write_pem(kLabel, der);
}

Result<platform::P256KeyPair> parse_signing_key_pem(std::string_view text) {
    const std::optional<std::string> der = read_pem(kLabel, text);
    if (!der) return failed(refused("esperado um PEM \"EC PRIVATE KEY\""));
    if (der->size() != kDerSize || !der->starts_with(kBeforeScalar) ||
        std::string_view(*der).substr(kBeforeScalar.size() + platform::kP256ScalarSize, kBeforePoint.size()) !=
            kBeforePoint)
        return failed(refused("nao e uma chave P-256 no formato de tarvo-staff keygen"));
    platform::P256KeyPair key{};
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(der->data());
    std::copy_n(bytes + kBeforeScalar.size(), key.private_key.size(), key.private_key.begin());
    std::copy_n(bytes + kDerSize - key.public_key.size(), key.public_key.size(), key.public_key.begin());
    if (key.public_key[0] != 0x04) return failed(refused("o ponto publico nao esta na forma descomprimida"));
    return key;
}

Result<platform::P256KeyPair> read_signing_key_file(const std::filesystem::path& path) {
    auto content = platform::read_whole_file_up_to(path, kKeyFileLimit);
    if (!content) return failed(fail_os(content.error()));
    if (!*content) return failed(refused("arquivo grande demais"));
    return parse_signing_key_pem(**content);
}

}  // namespace tarvo::staff
