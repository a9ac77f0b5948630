/*
 * Converts P-256 signatures between DER and the fixed form of r followed by s, each 32 big-endian
 * bytes. The reader is strict: it takes one sequence holding exactly two positive integers in
 * their shortest encoding, and refuses leftover bytes inside or after it. take_element moves a
 * view along the input, so the calls must follow the order of the encoding.
 */
#include "release/signature_der.h"

#include <algorithm>
#include <cstdint>

namespace tarvo {
namespace {

constexpr std::uint8_t kSequenceTag = 0x30;
constexpr std::uint8_t kIntegerTag = 0x02;

// The content of one element of `tag` at the front of `rest`, which moves past it. Only the short
// length form exists here: every element of a P-256 signature is shorter than 128 bytes.
Result<std::string_view> take_element(std::string_view& rest, std::uint8_t tag, std::string_view what) {
    // Two bytes are needed for tag and length. The cast matters where char is signed, since bytes
    // from 0x80 up would otherwise compare as negative.
    if (rest.size() < 2 || static_cast<std::uint8_t>(rest[0]) != tag)
        return failed(fail(std::string("DER signature: ") + std::string(what) + " expected"));
    const auto length = static_cast<std::uint8_t>(rest[1]);
    if (length >= 0x80)
        return failed(fail(std::string("DER signature: ") + std::string(what) + " length not in short form"));
    // The first check guarantees two bytes, so the subtraction cannot wrap.
    if (rest.size() - 2 < length)
        return failed(fail(std::string("DER signature: ") + std::string(what) + " truncated"));
    const std::string_view content = rest.substr(2, length);
    rest.remove_prefix(2 + length);
    return content;
}

// One of r and s into its 32 big-endian bytes.
Status take_scalar(std::string_view& rest, std::string_view what, std::uint8_t* out) {
    auto content = take_element(rest, kIntegerTag, what);
    if (!content) return failed(std::move(content.error()));
    std::string_view digits = *content;
    const auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(digits[at]); };
    if (digits.empty()) return failed(fail("DER signature: " + std::string(what) + " empty"));
    // DER integers are signed, so a set top bit in the first byte means a negative number.
    if (byte(0) >= 0x80) return failed(fail("DER signature: " + std::string(what) + " negative"));
    // The bytes 00 9a are accepted and reduced to 9a, while 00 7a is refused because 7a alone
    // would do. A lone 00 skips this block and is caught by the zero check.
    if (byte(0) == 0x00 && digits.size() > 1) {
        // A leading zero only stands before a byte whose top bit would otherwise read as a sign.
        if (byte(1) < 0x80) return failed(fail("DER signature: " + std::string(what) + " not in shortest form"));
        digits.remove_prefix(1);
    }
    // Measured after the sign byte is gone, so 33 bytes of content are fine when the first is that
    // zero.
    if (digits.size() > platform::kP256ScalarSize)
        return failed(fail("DER signature: " + std::string(what) + " too large"));
    if (std::ranges::all_of(digits, [](char c) { return c == 0; }))
        return failed(fail("DER signature: " + std::string(what) + " zero"));
    // Pads on the left to keep the value: a 31-byte number gets one zero byte in front.
    std::fill_n(out, platform::kP256ScalarSize - digits.size(), 0);
    std::copy(digits.begin(), digits.end(), out + (platform::kP256ScalarSize - digits.size()));
    return {};
}

// Drops leading zero bytes but keeps at least the last byte, then adds a zero if the first
// remaining byte has its top bit set. A scalar starting with 9a takes 33 content bytes, one
// starting with 7a takes 32.
void put_scalar(std::string& der, const std::uint8_t* scalar) {
    std::size_t start = 0;
    while (start + 1 < platform::kP256ScalarSize && scalar[start] == 0) ++start;
    const bool sign_byte = scalar[start] >= 0x80;
    der += static_cast<char>(kIntegerTag);
    der += static_cast<char>(platform::kP256ScalarSize - start + (sign_byte ? 1 : 0));
    if (sign_byte) der += '\0';
    der.append(reinterpret_cast<const char*>(scalar + start), platform::kP256ScalarSize - start);
}

}  // namespace

Result<platform::P256Signature> read_der_signature(std::string_view bytes) {
    std::string_view rest = bytes;
    auto sequence = take_element(rest, kSequenceTag, "sequence");
    if (!sequence) return failed(std::move(sequence.error()));
    if (!rest.empty()) return failed(fail("DER signature: bytes after the sequence"));
    platform::P256Signature signature{};
    if (auto r = take_scalar(*sequence, "r", signature.data()); !r) return failed(std::move(r.error()));
    // Continues in the same view, which reading r has already moved past its element.
    if (auto s = take_scalar(*sequence, "s", signature.data() + platform::kP256ScalarSize); !s)
        return failed(std::move(s.error()));
    if (!sequence->empty()) return failed(fail("DER signature: bytes after s"));
    return signature;
}

// The integers are built first because their total length comes before them. Each takes at most 2
// + 33 bytes, so the total is at most 70 and fits the one-byte length.
std::string write_der_signature(const platform::P256Signature& signature) {
    std::string integers;
    put_scalar(integers, signature.data());
    put_scalar(integers, signature.data() + platform::kP256ScalarSize);
    std::string der;
    der += static_cast<char>(kSequenceTag);
    der += static_cast<char>(integers.size());
    return der + integers;
}

}  // namespace tarvo
