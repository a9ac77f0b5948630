// Seeds for release_fuzz: releases and signatures as the staff's sign writes them (a real key's
// signatures of those releases), and a few forms that are refused.

#include <string>

#include "platform/signature.h"
#include "release/release_file.h"
#include "release/signature_der.h"
#include "seed_folder.h"

namespace {

void generate(const std::filesystem::path& corpus) {
    const std::string digest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    // Starts with serial 1, one patch and no client manifest; the steps below add to this same
    // object, so their order decides what each seed holds.
    tarvo::Release release{1, {{1, "tarvo-0001.thor", 4096, digest}}, std::nullopt};
    grf::fuzz::write_seed(corpus, "release-one-patch", tarvo::render_release(release));
    // Indexes run 6, 9 and so on up to 120, which keeps them ascending after the first patch's 1
    // and leaves gaps between them.
    for (std::uint64_t index = 2; index <= 40; ++index)
        release.patches.push_back({index * 3, "tarvo-" + std::to_string(index) + ".thor", index * 1000, digest});
    // This is the largest signed 64-bit number.
    release.serial = 9223372036854775807;
    grf::fuzz::write_seed(corpus, "release-many-patches", tarvo::render_release(release));
    // The index 120 equals that of the last patch, 40 times 3.
    release.client_manifest = tarvo::ReleaseClientManifest{120, 2147483648, digest};
    grf::fuzz::write_seed(corpus, "release-client-manifest", tarvo::render_release(release));

    // The key is new on each run, so these seeds differ from run to run. Without a key, or when a
    // signing fails, the seeds concerned are left out and the generator goes on.
    auto key = tarvo::platform::generate_p256_key_pair();
    if (key) {
        const std::string text = tarvo::render_release(release);
        for (int copy = 0; copy < 4; ++copy) {
            auto signature = tarvo::platform::sign_p256_sha256(*key, std::as_bytes(std::span(text)));
            if (signature)
                grf::fuzz::write_seed(corpus, "signature-" + std::to_string(copy),
                                      tarvo::write_der_signature(*signature));
        }
    }
    // The two 32-byte halves hold the numbers 5 and 128. DER writes 5 in one byte, but 128 has its
    // top bit set and needs a zero byte before it to stay positive.
    tarvo::platform::P256Signature small{};
    small[31] = 0x05;
    small[63] = 0x80;
    grf::fuzz::write_seed(corpus, "signature-short-numbers", tarvo::write_der_signature(small));

    grf::fuzz::write_seed(corpus, "release-crlf", "tarvo-release 1\r\nserial 1\r\npatch 1 a.thor 1 " + digest + "\r\n");
    grf::fuzz::write_seed(corpus, "release-no-final-line-end", "tarvo-release 1\nserial 1\npatch 1 a.thor 1 " + digest);
    // The length 6 is written in the long form, 81 06, where DER demands the single byte 06.
    grf::fuzz::write_seed(corpus, "signature-long-length", std::string("\x30\x81\x06\x02\x01\x05\x02\x01\x05", 9));
}

}  // namespace

int main(int argc, char** argv) { return grf::fuzz::run_seed_generator(argc, argv, generate); }
