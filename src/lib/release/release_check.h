#pragma once
// What a release must prove before the run trusts it: the staff's signature over its exact bytes,
// a patch list that agrees with it line for line, and a serial that does not go back.

#include <cstdint>
#include <optional>
#include <string_view>

#include "failures/failure.h"
#include "platform/signature.h"
#include "release/release_file.h"
#include "server/download.h"
#include "server/manifest.h"

namespace tarvo {

// Checks the DER signature over `release_bytes` with `key`, then reads the release. Failures:
// "RELEASE_SIGNATURE_FORMAT" over the DER reader's message, "RELEASE_SIGNATURE" (alone when the
// signature does not hold, over the system's message when it refused the check), then those of
// parse_release. A release larger than the limit is refused before its signature is checked.
Result<Release> verify_release(std::string_view release_bytes, std::string_view signature_bytes,
                               const platform::P256PublicKey& key);

// The list and the release name the same archives with the same indexes in the same order;
// otherwise "RELEASE_LIST_MISMATCH: ..." names the first entry where they part.
Status check_release_agrees(const Release& release, const Manifest& manifest);

// A serial below the kept one is an old release served again: "RELEASE_SERIAL_REPLAY: ...". The
// same serial again is the same release.
Status check_serial_not_older(std::uint64_t serial, std::optional<std::uint64_t> kept);

// The size and SHA-256 the release signs for a patch of the list.
std::optional<ExpectedContent> signed_content(const Release& release, const ManifestEntry& entry);

// The size and SHA-256 the release signs for the client manifest of `index`; nothing when it signs
// none, or one of another index.
std::optional<ExpectedContent> signed_client_manifest(const Release& release, std::uint64_t index);

}  // namespace tarvo
