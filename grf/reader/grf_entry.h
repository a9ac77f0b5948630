#pragma once
// One record of a GRF file table, as read.

#include <cstdint>
#include <string>

namespace grf {

struct GrfEntry {
    std::string name;  // decoded from Windows-1252
    std::uint32_t compressed_size = 0;
    std::uint32_t aligned_size = 0;  // length of the stored extent
    std::uint32_t real_size = 0;     // length of the inflated content
    std::uint8_t flags = 0;
    std::uint64_t offset = 0;  // absolute position of the content
    bool enciphered = false;

    friend bool operator==(const GrfEntry&, const GrfEntry&) = default;
};

}  // namespace grf
