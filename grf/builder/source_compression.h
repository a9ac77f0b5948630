#pragma once
// A source file read to its end and compressed as one zlib stream (level 6) in memory: its
// compressed length decides where the builder places it. Its CRC-32 is taken from the same
// reads, so that a list of checksums describes the content as it was read, not a later copy.

#include <cstdint>
#include <stop_token>

#include "grf/common/archive_file.h"
#include "grf/common/bytes.h"
#include "grf/common/grf_error.h"

namespace grf {

struct CompressedSource {
    Bytes stream;
    std::uint64_t source_size = 0;
    // CRC-32 (as zlib computes it) of the source's content.
    std::uint32_t crc32 = 0;
};

// Reads `source` in pieces of 8192 bytes. A source of 4 GiB or more is a FieldOverflowError as
// soon as that is known, without compressing the rest. `size_hint`, the size the source is
// expected to have, only sizes the output buffer. When `stop` is requested the compression ends
// early with an IoError, for a result nobody is waiting for any more.
GrfResult<CompressedSource> compress_source(ArchiveFile& source, std::uint64_t size_hint, std::stop_token stop = {});

}  // namespace grf
