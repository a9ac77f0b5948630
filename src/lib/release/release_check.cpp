/*
 * Decides whether a downloaded release may be relied on, and looks up what it signs.
 * verify_release turns raw bytes into a Release only once the signature over those bytes holds;
 * the other functions work on the parsed result. The agreement and serial checks change nothing
 * and do not call each other, so the caller has to run both.
 */
#include "release/release_check.h"

#include <algorithm>

#include "release/signature_der.h"

namespace tarvo {
namespace {

std::string entry_text(std::uint64_t index, std::string_view name) {
    return std::to_string(index) + " " + std::string(name);
}

}  // namespace

Result<Release> verify_release(std::string_view release_bytes, std::string_view signature_bytes,
                               const platform::P256PublicKey& key) {
    if (release_bytes.size() > kReleaseSizeLimit) return failed(fail<FailureCode::ReleaseSizeLimit>());
    auto signature = read_der_signature(signature_bytes);
    if (!signature) return failed(with_context<FailureCode::ReleaseSignatureFormat>(std::move(signature.error())));
    // The signature covers the bytes as received, so it is checked on them and not on a rendered
    // copy, and before any of the text is parsed.
    auto valid = platform::verify_p256_sha256(key, release_bytes, *signature);
    if (!valid) return failed(with_context<FailureCode::ReleaseSignature>(fail(std::move(valid.error().message))));
    if (!*valid) return failed(fail<FailureCode::ReleaseSignature>());
    return parse_release(release_bytes);
}

Status check_release_agrees(const Release& release, const Manifest& manifest) {
    // Only the shared length is compared pairwise. With 3 listed entries and 5 signed patches,
    // positions 0 to 2 are compared and the failure then names release.patches[3].
    const std::size_t common = std::min(release.patches.size(), manifest.entries.size());
    for (std::size_t i = 0; i < common; ++i) {
        const ManifestEntry& listed = manifest.entries[i];
        const ReleasePatch& signed_patch = release.patches[i];
        if (listed.index != signed_patch.index || listed.name != signed_patch.name)
            return failed(fail<FailureCode::ReleaseListMismatch>(entry_text(listed.index, listed.name)));
    }
    if (manifest.entries.size() > common) {
        const ManifestEntry& extra = manifest.entries[common];
        return failed(fail<FailureCode::ReleaseListMismatch>(entry_text(extra.index, extra.name)));
    }
    if (release.patches.size() > common) {
        const ReleasePatch& missing = release.patches[common];
        return failed(fail<FailureCode::ReleaseListMismatch>(entry_text(missing.index, missing.name)));
    }
    return {};
}

// With 7 kept, serial 6 is refused while 7 and 8 pass; with nothing kept, every serial passes.
Status check_serial_not_older(std::uint64_t serial, std::optional<std::uint64_t> kept) {
    if (kept && serial < *kept) return failed(fail<FailureCode::ReleaseSerialReplay>(serial, *kept));
    return {};
}

std::optional<ExpectedContent> signed_content(const Release& release, const ManifestEntry& entry) {
    // Index and name must both match, so an entry that shares just one of them with a signed patch
    // gets no expected content.
    const auto found = std::ranges::find_if(release.patches, [&](const ReleasePatch& patch) {
        return patch.index == entry.index && patch.name == entry.name;
    });
    if (found == release.patches.end()) return std::nullopt;
    return ExpectedContent{found->size, found->sha256};
}

std::optional<ExpectedContent> signed_client_manifest(const Release& release, std::uint64_t index) {
    if (!release.client_manifest || release.client_manifest->index != index) return std::nullopt;
    return ExpectedContent{release.client_manifest->size, release.client_manifest->sha256};
}

}  // namespace tarvo
