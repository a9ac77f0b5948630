/*
 * Inflates and deflates zlib streams in memory, handing zlib its input in pieces of up to 32768
 * bytes. inflate_zlib_into runs the decompression loop on a caller's buffer, and inflate_zlib
 * wraps it with a new one. ZlibDeflater keeps the compressor and its collected output in State
 * between calls: feed runs run_deflate without flushing, then finish runs it with Z_FINISH and
 * moves the output out. Failed allocations and compressor misuse throw, while a bad stream is
 * returned as an ErrorCause.
 */
#include "grf/common/zlib_stream.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <new>
#include <stdexcept>

namespace grf {
namespace {

constexpr std::size_t kInputWindow = 32768;
constexpr std::size_t kFirstOutputCapacity = 65536;

ErrorCause inflater_error(const char* text) { return ErrorCause{text, std::nullopt}; }

// zlib reports a failed allocation like any other error; in C++ that is std::bad_alloc.
void throw_if_out_of_memory(int code) {
    if (code == Z_MEM_ERROR) throw std::bad_alloc();
}

// A compressor only fails through a bad level or misuse, both faults of the calling code.
void throw_if_misused(int code) {
    throw_if_out_of_memory(code);
    if (code == Z_STREAM_ERROR) throw std::logic_error("zlib compressor misused");
}

}  // namespace

std::expected<void, ErrorCause> inflate_zlib_into(std::span<const std::uint8_t> stream, std::size_t output_limit,
                                                  Bytes& output) {
    output.clear();
    z_stream z{};
    const int init = inflateInit(&z);
    throw_if_out_of_memory(init);
    if (init != Z_OK) return std::unexpected(inflater_error(kCorruptDeflateStream));
    // Frees zlib's internal state on each way out, including an exception thrown when the output
    // cannot grow.
    struct End {
        z_stream& z;
        ~End() { inflateEnd(&z); }
    } end{z};

    std::size_t produced = 0;
    std::size_t consumed = 0;
    // The output doubles as the stream yields, so that a stream that promises much and yields
    // little costs little; within the buffer's capacity growing neither allocates nor moves.
    const auto finish = [&] { output.resize(produced); };
    // With a limit one above the true size, a sound stream leaves this loop through Z_STREAM_END,
    // after its checksum was verified. A stream stopped by the limit returns success without that
    // check.
    while (produced < output_limit) {
        if (produced == output.size()) {
            // With a limit of 200001 the buffer grows to 65536, 131072 and then 200001 bytes.
            const std::size_t grown = std::max(kFirstOutputCapacity, output.size() * 2);
            output.resize(std::min(grown, output_limit));
        }
        if (z.avail_in == 0) {
            const std::size_t piece = std::min(kInputWindow, stream.size() - consumed);
            z.next_in = const_cast<Bytef*>(stream.data() + consumed);
            z.avail_in = static_cast<uInt>(piece);
            consumed += piece;
        }
        const std::size_t room = std::min<std::size_t>(output.size() - produced, std::numeric_limits<uInt>::max());
        z.next_out = output.data() + produced;
        z.avail_out = static_cast<uInt>(room);
        const uInt input_before = z.avail_in;
        const int code = inflate(&z, Z_NO_FLUSH);
        produced += room - z.avail_out;
        if (code == Z_STREAM_END) break;
        throw_if_out_of_memory(code);
        // Running out of input is not yet an error, as zlib may still hold output to deliver. Only
        // a call that started without input, after the whole stream was handed over, and made no
        // progress shows that the end is missing.
        if (code == Z_BUF_ERROR && input_before == 0 && consumed == stream.size()) {
            finish();
            return std::unexpected(inflater_error(kIncompleteDeflateStream));
        }
        // This also catches Z_NEED_DICT, since no preset dictionary is supplied.
        if (code != Z_OK && code != Z_BUF_ERROR) {
            finish();
            return std::unexpected(inflater_error(kCorruptDeflateStream));
        }
    }
    finish();
    return {};
}

std::expected<Bytes, ErrorCause> inflate_zlib(std::span<const std::uint8_t> stream, std::size_t output_limit) {
    Bytes output;
    if (auto inflated = inflate_zlib_into(stream, output_limit, output); !inflated)
        return std::unexpected(std::move(inflated.error()));
    return output;
}

// Lives on the heap behind a pointer, so that the header needs no zlib types. zlib's internal
// state points back to the z_stream, which must therefore stay at one address.
struct ZlibDeflater::State {
    z_stream z{};
    Bytes output;
};

ZlibDeflater::ZlibDeflater(int level, std::size_t expected_input) : state_(std::make_unique<State>()) {
    throw_if_misused(deflateInit(&state_->z, level));
    // Stored blocks, the worst case, add 5 bytes per 65535; each output window is appended whole
    // before it is trimmed.
    if (expected_input > 0) state_->output.reserve(expected_input + expected_input / 1024 + 2 * kInputWindow);
}

ZlibDeflater::~ZlibDeflater() { deflateEnd(&state_->z); }

namespace {

// Returns once zlib has taken all of `data`, so the caller's memory is not needed after the call.
// Output may stay inside zlib until a later call or Z_FINISH.
void run_deflate(z_stream& z, Bytes& output, std::span<const std::uint8_t> data, int flush) {
    std::size_t consumed = 0;
    while (true) {
        if (z.avail_in == 0 && consumed < data.size()) {
            const std::size_t piece = std::min(kInputWindow, data.size() - consumed);
            z.next_in = const_cast<Bytef*>(data.data() + consumed);
            z.avail_in = static_cast<uInt>(piece);
            consumed += piece;
        }
        const bool last_piece = consumed == data.size();
        const int piece_flush = last_piece ? flush : Z_NO_FLUSH;
        const std::size_t start = output.size();
        output.resize(start + kInputWindow);
        z.next_out = output.data() + start;
        z.avail_out = static_cast<uInt>(kInputWindow);
        const int code = deflate(&z, piece_flush);
        // Z_BUF_ERROR passes through here because it only means that no progress was possible, as
        // when the previous round filled its output window exactly or `data` is empty.
        throw_if_misused(code);
        output.resize(start + kInputWindow - z.avail_out);
        if (piece_flush == Z_FINISH) {
            // Z_FINISH has to be repeated with fresh output space until zlib reports the end of
            // the stream.
            if (code == Z_STREAM_END) return;
        } else if (last_piece && z.avail_in == 0 && z.avail_out != 0) {
            return;
        }
    }
}

}  // namespace

void ZlibDeflater::feed(std::span<const std::uint8_t> data) {
    run_deflate(state_->z, state_->output, data, Z_NO_FLUSH);
}

Bytes ZlibDeflater::finish() {
    run_deflate(state_->z, state_->output, {}, Z_FINISH);
    return std::move(state_->output);
}

Bytes deflate_zlib(std::span<const std::uint8_t> data, int level) {
    ZlibDeflater deflater(level);
    deflater.feed(data);
    return deflater.finish();
}

}  // namespace grf
