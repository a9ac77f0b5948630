#pragma once
// zlib streams (RFC 1950) held in memory: inflation with an output cap, and deflation.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>

#include "grf/common/bytes.h"
#include "grf/common/grf_error.h"

namespace grf {

// The inflater's own error texts.
inline constexpr const char* kCorruptDeflateStream = "corrupt deflate stream";
inline constexpr const char* kIncompleteDeflateStream = "incomplete deflate stream";

// Inflates the one zlib stream at the start of `stream` (header and Adler-32 trailer checked;
// bytes after its end are ignored), fed through a 32768-byte input window. Inflation stops as
// soon as `output_limit` bytes have been produced, so callers pass their expected size + 1 to
// detect an overlong stream. The output grows with what the stream yields; nothing is
// allocated up front from the limit. Errors are the inflater's own (no OS code).
std::expected<Bytes, ErrorCause> inflate_zlib(std::span<const std::uint8_t> stream, std::size_t output_limit);

// The same into `output`, which ends up holding exactly what was produced (also after an error).
// Its capacity is kept and reused: a buffer passed from one stream to the next grows only past the
// largest content so far, so that later streams write into memory that is already in place.
std::expected<void, ErrorCause> inflate_zlib_into(std::span<const std::uint8_t> stream, std::size_t output_limit,
                                                  Bytes& output);

// An incremental zlib compressor for content fed in pieces.
class ZlibDeflater {
public:
    // `expected_input`, the number of bytes the caller expects to feed, sizes the output buffer
    // once, so that it is neither copied nor doubled as it grows.
    explicit ZlibDeflater(int level = 6, std::size_t expected_input = 0);
    ~ZlibDeflater();
    ZlibDeflater(const ZlibDeflater&) = delete;
    ZlibDeflater& operator=(const ZlibDeflater&) = delete;

    void feed(std::span<const std::uint8_t> data);
    // Ends the stream and hands over everything compressed; the deflater is spent afterwards.
    Bytes finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The whole of `data` as one zlib stream.
Bytes deflate_zlib(std::span<const std::uint8_t> data, int level = 6);

}  // namespace grf
