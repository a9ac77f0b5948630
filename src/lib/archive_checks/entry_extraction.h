#pragma once
// Bounded extraction of one entry of an opened patch archive, for the entries a patch applies.

#include <cstdint>
#include <span>

#include "failures/failure.h"
#include "grf/common/bytes.h"
#include "grf/reader/thor_archive.h"

namespace tarvo {

// The entry's whole inflated content. Both of its sizes must be within `limit`, and the stored
// and inflated lengths must come out exactly as the table says; every problem is an ARCHIVE_
// failure. No partial content is ever returned. `entry` must not be a removal entry.
Result<grf::Bytes> extract_entry(grf::ThorArchive& archive, const grf::ThorEntry& entry, std::uint64_t limit);

// The stored stream and the inflated content of the entry last extracted, reused from one entry
// to the next as the archive's own reads reuse them.
using ExtractionBuffers = grf::ThorReadBuffers;

// As extract_entry, into `buffers`: the content it returns lives in `buffers.content` until the
// next extraction into them.
Result<std::span<const std::uint8_t>> extract_entry(grf::ThorArchive& archive, const grf::ThorEntry& entry,
                                                    std::uint64_t limit, ExtractionBuffers& buffers);

}  // namespace tarvo
