// Reads the input as a client manifest. An accepted manifest must come back the same from the
// bytes the staff program writes for it, and a copy cut short by a line must be refused.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "client_check/client_manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto manifest = tarvo::read_client_manifest(bytes);
    if (!manifest) {
        if (tarvo::full_text(manifest.error()).empty()) __builtin_trap();
        return 0;
    }
    const std::string rendered = tarvo::render_client_manifest(*manifest);
    const auto reread = tarvo::read_client_manifest(rendered);
    if (!reread || *reread != *manifest) __builtin_trap();

    // Without its last line, the header's counts no longer hold.
    const std::size_t last = rendered.rfind('\n', rendered.size() - 2);
    if (last != std::string::npos && tarvo::read_client_manifest(rendered.substr(0, last + 1))) __builtin_trap();
    return 0;
}
