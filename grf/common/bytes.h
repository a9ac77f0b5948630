#pragma once
// The byte buffers that the archive library reads, inflates and writes.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace grf {

using Bytes = std::vector<std::uint8_t>;

// Appends `value` as 4 bytes, least significant first, as every archive field is stored.
inline void append_u32(Bytes& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The 4 bytes at `at`, least significant first.
inline std::uint32_t u32_at(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 | std::uint32_t{bytes[at + 2]} << 16 |
           std::uint32_t{bytes[at + 3]} << 24;
}

}  // namespace grf
