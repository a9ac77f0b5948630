// Reads the input as a signed release file and as a DER signature. Both readers are strict enough
// that what they accept has one written form: an accepted release renders back to exactly the
// input, and an accepted signature writes back to exactly the input.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "release/release_file.h"
#include "release/signature_der.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    if (const auto release = tarvo::parse_release(bytes)) {
        if (release->patches.empty() || release->serial == 0 || release->serial > tarvo::kReleaseSerialMax)
            __builtin_trap();
        if (tarvo::render_release(*release) != bytes) __builtin_trap();
    }

    if (const auto signature = tarvo::read_der_signature(bytes)) {
        if (size > tarvo::kDerSignatureLimit) __builtin_trap();
        if (tarvo::write_der_signature(*signature) != bytes) __builtin_trap();
    }
    return 0;
}
