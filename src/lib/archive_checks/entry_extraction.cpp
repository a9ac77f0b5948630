/*
 * Inflates one stored entry in memory and refuses it at the first disagreement between the table's
 * sizes and the data. The overload that takes buffers does the work; the other lends it buffers of
 * its own and gives the content away.
 */
#include "archive_checks/entry_extraction.h"

#include "archive_checks/grf_failure.h"
#include "grf/common/zlib_stream.h"

namespace tarvo {

Result<std::span<const std::uint8_t>> extract_entry(grf::ThorArchive& archive, const grf::ThorEntry& entry,
                                                    std::uint64_t limit, ExtractionBuffers& buffers) {
    // Cleared before any check, so a refused or empty entry does not leave the previous entry's
    // content behind.
    buffers.content.clear();
    if (entry.decompressed_size > limit || entry.compressed_size > limit)
        return failed(fail<FailureCode::ArchiveEntryLimit>(entry.name));
    // With no stored bytes there is no zlib stream to inflate, so this is valid only for an entry
    // declared empty.
    if (entry.compressed_size == 0) {
        if (entry.decompressed_size != 0) return failed(fail<FailureCode::ArchiveEmptySize>());
        return std::span<const std::uint8_t>{};
    }

    if (auto read = archive.read_stored_stream(entry, buffers.stream); !read)
        return failed(with_context<FailureCode::ArchiveEntryRead>(grf_failure(read.error())));
    if (buffers.stream.size() < entry.compressed_size) return failed(fail<FailureCode::ArchiveCompressedTruncated>());

    // One byte more than declared is allowed out, so that an overlong stream shows.
    const auto limit_out = static_cast<std::size_t>(entry.decompressed_size + 1);
    if (auto inflated = grf::inflate_zlib_into(buffers.stream, limit_out, buffers.content); !inflated)
        return failed(with_context<FailureCode::ArchiveDecompress>(fail(inflated.error().text)));
    // For an entry declared as 10 bytes, limit_out is 11: an eleventh byte makes the sizes differ
    // here.
    if (buffers.content.size() != entry.decompressed_size)
        return failed(fail<FailureCode::ArchiveSizeMismatch>(entry.name));
    return std::span<const std::uint8_t>(buffers.content);
}

Result<grf::Bytes> extract_entry(grf::ThorArchive& archive, const grf::ThorEntry& entry, std::uint64_t limit) {
    ExtractionBuffers buffers;
    if (auto content = extract_entry(archive, entry, limit, buffers); !content)
        return failed(std::move(content.error()));
    // The span points into the local buffers, so the content itself is moved out instead.
    return std::move(buffers.content);
}

}  // namespace tarvo
