// Decodes the input as a download's part sidecar. An accepted sidecar must come back from the
// bytes the tool writes for it, stay the same with JSON white space around it, hold only what may
// go into a request header, and be refused with anything but white space after it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "server/part_sidecar.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const auto decoded = tarvo::decode_part_sidecar(bytes);
    if (!decoded) {
        if (tarvo::full_text(decoded.error()).empty()) __builtin_trap();
        return 0;
    }
    if (decoded->bytes > decoded->length || !tarvo::is_usable_validator(decoded->validator)) __builtin_trap();
    for (const char c : decoded->validator + decoded->url)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) __builtin_trap();
    const auto rewritten = tarvo::decode_part_sidecar(tarvo::encode_part_sidecar(*decoded));
    if (!rewritten || *rewritten != *decoded) __builtin_trap();

    const std::string surrounded_bytes = " \t\r\n" + bytes + "\r\n \t";
    if (surrounded_bytes.size() <= tarvo::kMaxPartSidecarBytes) {
        const auto surrounded = tarvo::decode_part_sidecar(surrounded_bytes);
        if (!surrounded || *surrounded != *decoded) __builtin_trap();
    }
    for (const std::string_view tail : {"0", "x", "{}", ",", "\"\""}) {
        if (tarvo::decode_part_sidecar(bytes + " " + std::string(tail))) __builtin_trap();
    }
    return 0;
}
