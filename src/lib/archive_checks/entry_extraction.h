#pragma once
// Bounded extraction of one entry of an opened patch archive, for the entries a patch applies.

#include <cstdint>

#include "failures/failure.h"
#include "grf/common/bytes.h"
#include "grf/reader/thor_archive.h"

namespace tarvo {

// The entry's whole inflated content. Both of its sizes must be within `limit`, and the stored
// and inflated lengths must come out exactly as the table says; every problem is an ARCHIVE_
// failure. No partial content is ever returned. `entry` must not be a removal entry.
Result<grf::Bytes> extract_entry(grf::ThorArchive& archive, const grf::ThorEntry& entry, std::uint64_t limit);

}  // namespace tarvo
