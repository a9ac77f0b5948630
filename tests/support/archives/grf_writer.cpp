/*
 * Builds GRF archives byte by byte and writes them to a seekable stream. The constructor reserves
 * the 46 header bytes; each `add` then appends one extent and collects its table record in memory.
 * `finish` writes those records as the compressed table and goes back to fill in the header, so it
 * must come last. `make_grf` and `write_grf` run that sequence on a memory stream and on a file,
 * and apply `truncate_to` themselves. Overrides change the stored fields but not the layout of the
 * entry data.
 */
#include "support/archives/grf_writer.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "grf/common/zlib_stream.h"

namespace grf::test {
namespace {

// Little-endian whatever the host's byte order: 0x200 is stored as 00 02 00 00.
void append_u32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Keeps the low 32 bits, so a derived size or offset of 4 GiB or more wraps instead of failing.
std::uint32_t u32(std::uint64_t value) { return static_cast<std::uint32_t>(value); }

}  // namespace

// The zeros hold the header's place: the real one needs the table position and entry count, known
// only in `finish`.
GrfWriter::GrfWriter(std::ostream& out) : out_(out) { write_at(0, std::string(kGrfHeaderSize, '\0')); }

std::uint64_t GrfWriter::add(const GrfEntrySpec& entry) {
    // An empty `content` still yields a few bytes of zlib stream; only an empty `stream` override
    // stores nothing.
    const std::string stream = entry.stream ? *entry.stream : zlib_stream(entry.content);
    // Gap and padding get different fill bytes, so a dump shows which is which: 0xEE lies outside
    // the extent, 0xAA inside it.
    write_at(end_, std::string(entry.gap, '\xEE'));
    const std::uint64_t position = end_ + entry.gap;
    write_at(position, stream);
    write_at(position + stream.size(), std::string(entry.padding, '\xAA'));
    end_ = position + stream.size() + entry.padding;

    const std::uint64_t extent = stream.size() + entry.padding;
    // Stored offsets count from the end of the header: a first entry without a gap sits at
    // position 46 and is recorded as 0. The real size comes from `content` even when `stream`
    // replaces the compressed bytes.
    records_ +=
        grf_record(entry.name, entry.compressed_size.value_or(u32(stream.size())),
                   entry.aligned_size.value_or(u32(extent)), entry.real_size.value_or(u32(entry.content.size())),
                   entry.flags, entry.offset.value_or(u32(position - kGrfHeaderSize)));
    ++entry_count_;
    return position;
}

void GrfWriter::finish(const GrfTableSpec& table) {
    // Replacing the records leaves `entry_count_` alone, so the header still counts the calls to
    // `add`.
    const std::string records = table.records.value_or(records_) + table.extra_records;
    // With no records there is no stream at all, and both stored sizes default to 0.
    const std::string stream = table.table_stream ? *table.table_stream : (records.empty() ? "" : zlib_stream(records));
    const std::uint64_t position = table.table_position.value_or(end_);

    std::string table_bytes;
    append_u32(table_bytes, table.compressed_table_size.value_or(u32(stream.size())));
    append_u32(table_bytes, table.table_size.value_or(u32(records.size())));
    table_bytes += stream;
    write_at(position, table_bytes);
    // A table placed in an earlier gap ends before the data does; taking the larger end keeps the
    // trailing bytes from overwriting entries.
    end_ = std::max(end_, position + table_bytes.size());
    write_at(end_, table.trailing);
    end_ += table.trailing.size();

    std::string header = table.signature;
    // The signature is padded or cut to 30 bytes, so that the four 32-bit fields after it fill the
    // header to exactly 46.
    header.resize(30, '\0');
    append_u32(header, table.table_offset.value_or(u32(position - kGrfHeaderSize)));
    append_u32(header, static_cast<std::uint32_t>(table.number_a));
    // Two entries with `number_a` 0 give 9. The sum is made in 64 bits so that a large `number_a`
    // cannot overflow before the narrowing.
    append_u32(header, static_cast<std::uint32_t>(table.number_b.value_or(
                           static_cast<std::int32_t>(static_cast<std::int64_t>(table.number_a) + entry_count_ + 7))));
    append_u32(header, table.version);
    write_at(0, header);
    out_.flush();
    // Stream errors are sticky, so this one check also covers failed seeks and writes in the
    // constructor and in `add`.
    if (!out_) throw std::runtime_error("GRF test archive could not be written");
}

// A file can be written past its end, but a string stream refuses such a seek, which then surfaces
// as the exception in `finish`.
void GrfWriter::write_at(std::uint64_t position, std::string_view bytes) {
    out_.seekp(static_cast<std::streamoff>(position));
    out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string grf_record(std::string_view name, std::uint32_t compressed_size, std::uint32_t aligned_size,
                       std::uint32_t real_size, std::uint8_t flags, std::uint32_t offset) {
    std::string record(name);
    record.push_back('\0');
    append_u32(record, compressed_size);
    append_u32(record, aligned_size);
    append_u32(record, real_size);
    record.push_back(static_cast<char>(flags));
    append_u32(record, offset);
    return record;
}

std::string zlib_stream(std::string_view bytes) {
    const Bytes stream = deflate_zlib(as_bytes(bytes));
    return {stream.begin(), stream.end()};
}

std::string make_grf(std::span<const GrfEntrySpec> entries, const GrfTableSpec& table) {
    std::stringstream out(std::ios::in | std::ios::out | std::ios::binary);
    GrfWriter writer(out);
    for (const GrfEntrySpec& entry : entries) writer.add(entry);
    writer.finish(table);
    std::string bytes = out.str();
    // Also grows the archive, with zero bytes, when the requested size is larger than what was
    // written.
    if (table.truncate_to) bytes.resize(*table.truncate_to);
    return bytes;
}

std::vector<std::uint64_t> write_grf(const std::filesystem::path& path, std::span<const GrfEntrySpec> entries,
                                     const GrfTableSpec& table) {
    std::vector<std::uint64_t> positions;
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        GrfWriter writer(out);
        for (const GrfEntrySpec& entry : entries) positions.push_back(writer.add(entry));
        writer.finish(table);
    }
    // Runs after the block above has closed the stream. A size beyond the end extends the file,
    // which `beyond_offset_field_archive` relies on.
    if (table.truncate_to) std::filesystem::resize_file(path, *table.truncate_to);
    return positions;
}

ArchiveFile source_file(const std::filesystem::path& path, std::string_view content) {
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        if (!out) throw std::runtime_error("test source could not be written");
    }
    auto source = ArchiveFile::open_for_reading(path);
    if (!source) throw std::runtime_error("test source could not be opened: " + source.error().text());
    return std::move(*source);
}

BeyondOffsetFieldArchive beyond_offset_field_archive() {
    constexpr std::uint32_t kExtent = BeyondOffsetFieldArchive::kExtent;
    constexpr std::uint32_t kTableRoom = BeyondOffsetFieldArchive::kTableRoom;
    BeyondOffsetFieldArchive archive;
    // The empty streams write no data; the overrides alone claim the extents. The last starts at 7
    // × 512 MiB = 3,758,096,384, which still fits in 32 bits, and ends at 4 GiB, which does not.
    for (std::uint32_t i = 0; i < 8; ++i) {
        const std::uint32_t aligned = i == 0 ? kExtent - kTableRoom : kExtent;
        archive.entries.push_back(
            {.name = std::to_string(i), .stream = "", .aligned_size = aligned, .offset = i * kExtent});
    }
    // The table goes into the 4,096 bytes that the first extent gives up. `8ull` matters because 8
    // × 512 MiB is 2^32, which would wrap to 0 in 32-bit arithmetic.
    archive.table = {.table_position = kGrfHeaderSize + kExtent - kTableRoom,
                     .truncate_to = kGrfHeaderSize + 8ull * kExtent};
    return archive;
}

}  // namespace grf::test
