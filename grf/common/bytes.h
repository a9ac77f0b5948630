#pragma once
// The byte buffers that the archive library reads, inflates and writes.

#include <cstdint>
#include <vector>

namespace grf {

using Bytes = std::vector<std::uint8_t>;

// Appends `value` as 4 bytes, least significant first, as every archive field is stored.
inline void append_u32(Bytes& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

}  // namespace grf
