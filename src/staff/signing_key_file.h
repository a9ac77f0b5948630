#pragma once
// The staff's private release key on disk: PEM "EC PRIVATE KEY", the key pair of the curve P-256
// in its one DER layout (version 1, the private scalar, the curve, the public point).

#include <filesystem>
#include <string>
#include <string_view>

#include "failures/failure.h"
#include "platform/signature.h"

namespace tarvo::staff {

std::string signing_key_pem(const platform::P256KeyPair& key);

// Reads exactly that form; anything else is refused with a Portuguese message.
Result<platform::P256KeyPair> parse_signing_key_pem(std::string_view text);
Result<platform::P256KeyPair> read_signing_key_file(const std::filesystem::path& path);

}  // namespace tarvo::staff
