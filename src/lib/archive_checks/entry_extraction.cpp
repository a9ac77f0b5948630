#include "archive_checks/entry_extraction.h"

#include "archive_checks/grf_failure.h"
#include "grf/common/zlib_stream.h"

namespace tarvo {

Result<grf::Bytes> extract_entry(grf::ThorArchive& archive, const grf::ThorEntry& entry, std::uint64_t limit) {
    if (entry.decompressed_size > limit || entry.compressed_size > limit)
        return failed(fail<FailureCode::ArchiveEntryLimit>(entry.name));
    if (entry.compressed_size == 0) {
        if (entry.decompressed_size != 0) return failed(fail<FailureCode::ArchiveEmptySize>());
        return grf::Bytes{};
    }

    const auto stream = archive.read_stored_stream(entry);
    if (!stream) return failed(with_context<FailureCode::ArchiveEntryRead>(grf_failure(stream.error())));
    if (stream->size() < entry.compressed_size) return failed(fail<FailureCode::ArchiveCompressedTruncated>());

    // One byte more than declared is allowed out, so that an overlong stream shows.
    auto content = grf::inflate_zlib(*stream, static_cast<std::size_t>(entry.decompressed_size + 1));
    if (!content) return failed(with_context<FailureCode::ArchiveDecompress>(fail(content.error().text)));
    if (content->size() != entry.decompressed_size) return failed(fail<FailureCode::ArchiveSizeMismatch>(entry.name));
    return std::move(*content);
}

}  // namespace tarvo
