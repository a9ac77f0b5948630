#pragma once
// The byte buffers that the archive library reads, inflates and writes.

#include <cstdint>
#include <vector>

namespace grf {

using Bytes = std::vector<std::uint8_t>;

}  // namespace grf
