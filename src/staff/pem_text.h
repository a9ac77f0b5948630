#pragma once
// The PEM text form of DER bytes: a "-----BEGIN {label}-----" line, the base64 of the bytes in
// lines of 64 characters, and the matching "-----END {label}-----" line.

#include <optional>
#include <string>
#include <string_view>

namespace tarvo::staff {

std::string write_pem(std::string_view label, std::string_view der);

// The bytes of a PEM text of exactly that form with `label` (a carriage return before each line
// feed is allowed), or nothing.
std::optional<std::string> read_pem(std::string_view label, std::string_view text);

}  // namespace tarvo::staff
