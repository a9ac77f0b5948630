// Decodes the input as the content of a launcher history file. An accepted value must come back
// from the bytes the tool writes for it, stay the same with JSON white space around it, and be
// refused with anything but white space after it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "history/cache.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const auto decoded = tarvo::decode_cache(bytes);
    if (!decoded) {
        if (tarvo::full_text(decoded.error()).empty()) __builtin_trap();
        return 0;
    }
    const auto rewritten = tarvo::decode_cache(tarvo::encode_cache(decoded->last_patch_index));
    if (!rewritten || *rewritten != *decoded) __builtin_trap();

    const auto surrounded = tarvo::decode_cache(" \t\r\n" + bytes + "\r\n \t");
    if (!surrounded || *surrounded != *decoded) __builtin_trap();
    for (const std::string_view tail : {"0", "x", "{}", "[1]", ",", "\"\""}) {
        if (tarvo::decode_cache(bytes + " " + std::string(tail))) __builtin_trap();
    }
    return 0;
}
