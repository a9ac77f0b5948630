#pragma once
// The staff's public key as the build setting spells it: the uncompressed point in lower-case
// hexadecimal, 130 digits beginning "04".

#include <optional>
#include <string>
#include <string_view>

#include "platform/signature.h"

namespace tarvo {

// The key, or nothing when `text` is not exactly that form.
std::optional<platform::P256PublicKey> parse_public_key_hex(std::string_view text);
std::string public_key_hex(const platform::P256PublicKey& key);

// The key the program is built with (TARVO_RELEASE_PUBLIC_KEY), or nothing for a build without
// one, which trusts the patch host as it always did.
std::optional<platform::P256PublicKey> built_release_key();

}  // namespace tarvo
