#pragma once
// The 32-bit fields of a GRF archive, and the error of a value that does not fit one.

#include <cstdint>
#include <expected>
#include <limits>

#include "grf/common/grf_error.h"

namespace grf {

inline constexpr std::uint64_t kU32Limit = std::uint64_t{std::numeric_limits<std::uint32_t>::max()};

inline std::unexpected<GrfError> field_overflow() {
    return std::unexpected(GrfError::field_overflow({"out of range integral type conversion attempted", {}}));
}

}  // namespace grf
