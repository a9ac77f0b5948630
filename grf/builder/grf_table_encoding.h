#pragma once
// The inflated file table of a GRF archive built from the builder's entries.

#include <string>
#include <unordered_map>

#include "grf/builder/grf_builder.h"
#include "grf/common/bytes.h"
#include "grf/common/grf_error.h"

namespace grf {

// One record per entry, in map order. A name that Windows-1252 cannot represent, or that holds
// the 0x00 terminator, is a SerializationError "Encoding failed".
GrfResult<Bytes> encode_grf_table(const std::unordered_map<std::string, GrfBuilderEntry>& entries);

}  // namespace grf
