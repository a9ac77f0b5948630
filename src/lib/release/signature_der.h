#pragma once
// The DER form of an ECDSA P-256 signature, SEQUENCE { INTEGER r, INTEGER s }, and the plain r||s
// form the system's cryptography takes.

#include <cstddef>
#include <string>
#include <string_view>

#include "failures/failure.h"
#include "platform/signature.h"

namespace tarvo {

// The longest DER signature of P-256: two 33-byte integers with their headers, in a sequence.
inline constexpr std::size_t kDerSignatureLimit = 72;

// Reads exactly one DER signature and nothing after it: definite short lengths, each integer
// positive, non-zero, in its shortest form and below 2^256. Anything else is refused with a
// message naming what broke.
Result<platform::P256Signature> read_der_signature(std::string_view bytes);

// The DER form of r||s, as read_der_signature reads it.
std::string write_der_signature(const platform::P256Signature& signature);

}  // namespace tarvo
