#include "grf/builder/source_compression.h"

#include <zlib.h>

#include <array>
#include <utility>

#include "grf/builder/field_limits.h"
#include "grf/common/zlib_stream.h"

namespace grf {
namespace {

constexpr std::size_t kPieceSize = 8192;

}  // namespace

GrfResult<CompressedSource> compress_source(ArchiveFile& source, std::uint64_t size_hint, std::stop_token stop) {
    // A source too large to be stored is refused below; no buffer is sized for it.
    ZlibDeflater deflater(6, size_hint > kU32Limit ? 0 : static_cast<std::size_t>(size_hint));
    std::array<std::uint8_t, kPieceSize> piece{};
    std::uint64_t total = 0;
    uLong crc = ::crc32(0L, Z_NULL, 0);
    while (true) {
        if (stop.stop_requested()) return std::unexpected(GrfError::io({"compression cancelled", {}}));
        auto read = source.read_up_to(piece);
        if (!read) return std::unexpected(std::move(read.error()));
        if (*read == 0) break;
        total += *read;
        // Such a source can never be stored: stop before compressing the rest of it.
        if (total > kU32Limit) return field_overflow();
        deflater.feed(std::span(piece).first(*read));
        crc = ::crc32(crc, piece.data(), static_cast<uInt>(*read));
    }
    return CompressedSource{deflater.finish(), total, static_cast<std::uint32_t>(crc)};
}

}  // namespace grf
