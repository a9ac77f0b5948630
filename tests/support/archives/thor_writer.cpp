/*
 * Assembles THOR archives in memory from a description, in one of two layouts. `build_thor` picks
 * the layout by mode, then applies the truncation; both builders share `put_header`, `stream_of`
 * and `put_name`. A single-file archive puts the file's fields directly before its stream, while a
 * table archive puts all streams first and a compressed table of names, offsets and sizes after
 * them. Overrides replace stored fields only, so a count, size or offset can disagree with the
 * bytes around it.
 */
#include "support/archives/thor_writer.h"

#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "grf/common/zlib_stream.h"

namespace grf::test {
namespace {

void put_u8(Bytes& out, std::uint8_t value) { out.push_back(value); }

void put_u16(Bytes& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put_u32(Bytes& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void put_text(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

std::uint32_t u32_size(std::size_t size) { return static_cast<std::uint32_t>(size); }

// A zlib stream (RFC 1950) of stored deflate blocks (RFC 1951, block type 0) of at most 65,535 bytes.
Bytes stored_zlib(std::span<const std::uint8_t> data) {
    // Read as a big-endian number, 78 01 is 30,721, a multiple of 31 as the zlib header check
    // requires.
    Bytes out = {0x78, 0x01};
    std::size_t done = 0;
    // The body runs at least once, because even empty input needs a final block; the result is
    // then 11 bytes: header 2, block 5, checksum 4.
    do {
        const std::size_t length = std::min<std::size_t>(data.size() - done, 0xFFFF);
        // The low bit marks the last block. For 70,000 bytes, the first block holds 65,535 with a
        // 0 here and the second holds 4,465 with a 1.
        put_u8(out, done + length == data.size() ? 1 : 0);
        put_u16(out, static_cast<std::uint16_t>(length));
        // Deflate stores the length again as its one's complement, which inflaters check.
        put_u16(out, static_cast<std::uint16_t>(~length));
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(done),
                   data.begin() + static_cast<std::ptrdiff_t>(done + length));
        done += length;
    } while (done < data.size());
    const auto checksum = adler32(adler32(0L, Z_NULL, 0), data.data(), static_cast<uInt>(data.size()));
    // The checksum is big-endian, unlike the archive's own fields, so `put_u32` cannot write it.
    for (int shift = 24; shift >= 0; shift -= 8) put_u8(out, static_cast<std::uint8_t>(checksum >> shift));
    return out;
}

Bytes compress(std::span<const std::uint8_t> data, ThorStreams streams) {
    return streams == ThorStreams::stored ? stored_zlib(data) : deflate_zlib(data);
}

// An explicit `stream` is stored as it is, whatever compression the archive uses.
Bytes stream_of(const ThorFileSpec& file, ThorStreams streams) {
    return file.stream ? *file.stream : compress(file.content, streams);
}

// The length prefix is one byte, so it describes names of up to 255 bytes. An override changes the
// prefix alone; the whole name is still written.
void put_name(Bytes& out, const std::string& name, std::optional<std::uint8_t> length) {
    put_u8(out, length.value_or(static_cast<std::uint8_t>(name.size())));
    put_text(out, name);
}

// Common start of both layouts. The caller supplies the mode value of its own layout, used unless
// `mode_field` overrides it.
void put_header(Bytes& out, const ThorArchiveSpec& description, std::uint16_t default_mode) {
    put_text(out, description.signature);
    put_u8(out, description.merge_flag);
    put_u32(out, description.file_count.value_or(u32_size(description.files.size())));
    put_u16(out, description.mode_field.value_or(default_mode));
    put_name(out, description.target_grf, description.target_name_length);
}

// This layout has no table, so the file's `flags`, `offset` and `removed` are not used.
Bytes build_single_file(const ThorArchiveSpec& description) {
    if (description.files.size() != 1) throw std::invalid_argument("a single-file archive holds exactly one file");
    const ThorFileSpec& file = description.files.front();
    const Bytes stream = stream_of(file, description.streams);
    Bytes out;
    put_header(out, description, 0x0021);
    put_u8(out, description.skipped_byte);
    put_u32(out, file.compressed_size.value_or(u32_size(stream.size())));
    put_u32(out, file.decompressed_size.value_or(u32_size(file.content.size())));
    put_name(out, file.name, file.name_length);
    out.insert(out.end(), stream.begin(), stream.end());
    return out;
}

Bytes build_table(const ThorArchiveSpec& description) {
    Bytes header;
    put_header(header, description, 0x0030);
    // Remembers where the table's size and offset belong. The two zeros reserve their 8 bytes now,
    // since neither value is known until the streams are in place.
    const std::size_t table_fields_at = header.size();
    put_u32(header, 0);
    put_u32(header, 0);

    Bytes out = header;
    Bytes table;
    for (const ThorFileSpec& file : description.files) {
        put_name(table, file.name, file.name_length);
        put_u8(table, file.flags.value_or(file.removed ? 1 : 0));
        // A removal's record ends after the flag byte, with no offset, sizes or stream.
        if (file.removed) continue;
        const Bytes stream = stream_of(file, description.streams);
        // `out` already begins with the header, so its size before the append is the stream's
        // offset from the start of the archive.
        put_u32(table, file.offset.value_or(u32_size(out.size())));
        put_u32(table, file.compressed_size.value_or(u32_size(stream.size())));
        put_u32(table, file.decompressed_size.value_or(u32_size(file.content.size())));
        out.insert(out.end(), stream.begin(), stream.end());
    }
    table.insert(table.end(), description.table_suffix.begin(), description.table_suffix.end());
    // The suffix is added before compression and so becomes part of the inflated table. An empty
    // table is still compressed to a valid stream.
    const Bytes compressed =
        description.compressed_table ? *description.compressed_table : compress(table, description.streams);

    Bytes fields;
    put_u32(fields, description.table_size.value_or(u32_size(compressed.size())));
    // Must be taken before the table is appended: at this point the size of `out` is the table's
    // start.
    put_u32(fields, description.table_offset.value_or(u32_size(out.size())));
    // Overwrites the reserved zeros in place, so the stream offsets already recorded stay correct.
    std::copy(fields.begin(), fields.end(), out.begin() + static_cast<std::ptrdiff_t>(table_fields_at));
    out.insert(out.end(), compressed.begin(), compressed.end());
    return out;
}

}  // namespace

ThorFileSpec thor_file(std::string name, Bytes content) {
    ThorFileSpec file;
    file.name = std::move(name);
    file.content = std::move(content);
    return file;
}

// `removed` makes the flag default to 1 in a table archive.
ThorFileSpec thor_removal(std::string name) {
    ThorFileSpec file;
    file.name = std::move(name);
    file.removed = true;
    return file;
}

Bytes build_thor(const ThorArchiveSpec& description) {
    Bytes out =
        description.mode == ThorWriterMode::SingleFile ? build_single_file(description) : build_table(description);
    // Only shortens: a limit at or beyond the archive's size has no effect.
    if (description.truncate_to && *description.truncate_to < out.size()) out.resize(*description.truncate_to);
    return out;
}

void write_bytes(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // The stream buffers its output, so a write error may show only once it is flushed.
    if (!stream.flush()) throw std::runtime_error("cannot write test file " + path.string());
}

void write_thor(const std::filesystem::path& path, const ThorArchiveSpec& description) {
    write_bytes(path, build_thor(description));
}

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

}  // namespace grf::test
