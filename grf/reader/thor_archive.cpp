/*
 * Loads a THOR patch archive and serves its entries. Opening reads one block from the start of the
 * file, parses the shared header from it and then takes one of two paths: a single-file archive
 * describes its one entry in that same block, while a table archive points to a compressed table
 * that is read, inflated and parsed. Both paths end in a map from decoded name to entry, and a
 * failure on either path returns an error instead of an archive. Later reads look up the map, seek
 * in the file that is still open and inflate.
 */
#include "grf/reader/thor_archive.h"

#include <array>
#include <span>
#include <string_view>
#include <utility>

#include "grf/common/thor_format.h"
#include "grf/common/utf8.h"
#include "grf/common/windows_1252.h"
#include "grf/common/zlib_stream.h"

namespace grf {
namespace {

// Enough for the longest single-file header: 32 + 255 + 1 + 4 + 4 + 1 + 255 bytes, rounded up.
constexpr std::size_t kHeaderReadSize = 561;

// Little-endian fields read from a byte range; every read fails softly when bytes run out.
class FieldReader {
public:
    // `position` must not lie past the end: remaining() subtracts it unsigned and would wrap to a
    // huge count. The reads keep this true by checking before they advance.
    explicit FieldReader(std::span<const std::uint8_t> bytes, std::size_t position = 0)
        : bytes_(bytes), position_(position) {}

    std::size_t position() const { return position_; }
    std::size_t remaining() const { return bytes_.size() - position_; }
    bool at_end() const { return position_ == bytes_.size(); }

    std::optional<std::uint32_t> u32() {
        if (remaining() < 4) return std::nullopt;
        std::uint32_t value = 0;
        // Least significant byte first: 01 02 00 00 gives 1 + 2 * 256 = 513. Each byte is widened
        // before the shift, so shifting by 24 stays in unsigned arithmetic.
        for (std::size_t i = 0; i < 4; ++i) value |= std::uint32_t{bytes_[position_ + i]} << (8 * i);
        position_ += 4;
        return value;
    }

    std::optional<std::uint8_t> u8() {
        if (remaining() < 1) return std::nullopt;
        return bytes_[position_++];
    }

    // The piece is a view into the reader's buffer, not a copy, so it is usable only while that
    // buffer lives. When bytes run short the position stays where it was.
    std::optional<std::span<const std::uint8_t>> take(std::size_t count) {
        if (remaining() < count) return std::nullopt;
        const auto piece = bytes_.subspan(position_, count);
        position_ += count;
        return piece;
    }

    // A signed 32-bit size, widened with its sign so that a negative value fails any limit.
    std::optional<std::uint64_t> signed_size() {
        const auto raw = u32();
        if (!raw) return std::nullopt;
        // Stored FF FF FF FF becomes -1 and then 2^64 - 1; widening it without the sign would give
        // only 4294967295.
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(*raw)));
    }

    // A length byte followed by that many name bytes, decoded from Windows-1252.
    std::optional<std::string> name() {
        const auto length = u8();
        if (!length) return std::nullopt;
        // A length of 0 yields an empty name, which validate_entry refuses later. When the name is
        // cut short its length byte is already consumed, so callers give up instead of retrying.
        const auto bytes = take(*length);
        if (!bytes) return std::nullopt;
        return decode_windows_1252(*bytes);
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t position_;
};

struct Header {
    bool use_grf_merging = false;
    std::uint32_t file_count = 0;
    ThorMode mode = ThorMode::Table;
    std::string target_grf;
    // Where the mode-specific part of the header starts (32 + N).
    std::size_t rest = 0;
};

GrfError parse_error(const char* message) { return GrfError::parsing(message); }

// Parses the part that both modes share. `rest` is left just after the target name, which is where
// parse_single_entry and read_table start their own readers over the same buffer.
GrfResult<Header> parse_header(std::span<const std::uint8_t> buffer) {
    if (buffer.size() < kThorSignature.size() ||
        !std::equal(kThorSignature.begin(), kThorSignature.end(), buffer.begin(),
                    [](char expected, std::uint8_t actual) { return static_cast<std::uint8_t>(expected) == actual; }))
        return std::unexpected(parse_error("Failed to parse THOR header"));

    FieldReader reader(buffer, kThorSignature.size());
    const auto flag = reader.u8();
    const auto count = reader.u32();
    const auto mode_low = reader.u8();
    const auto mode_high = reader.u8();
    const auto name_length = reader.u8();
    if (!name_length) return std::unexpected(parse_error("Failed to parse THOR header"));
    const auto name = reader.take(*name_length);
    if (!name) return std::unexpected(parse_error("Failed to parse THOR header"));
    const std::string_view target(reinterpret_cast<const char*>(name->data()), name->size());
    // The target name is kept as its raw bytes and must already be UTF-8, unlike entry names,
    // which are decoded from Windows-1252.
    if (!is_valid_utf8(target)) return std::unexpected(parse_error("Failed to parse THOR header"));

    if (*count > kThorMaxFileCount || *flag > 1) return std::unexpected(parse_error("Invalid THOR count/merge flag"));
    // The low byte comes first: 34 followed by 12 (hex) gives 0x1234.
    const auto mode = static_cast<std::uint16_t>(*mode_low | (*mode_high << 8));
    if (mode != kThorSingleFileMode && mode != kThorTableMode)
        return std::unexpected(parse_error("Invalid THOR header mode"));

    return Header{*flag == 1, *count, mode == kThorSingleFileMode ? ThorMode::SingleFile : ThorMode::Table,
                  std::string(target), reader.position()};
}

// The byte range in which every entry's stream must lie.
struct PayloadRegion {
    // `end` is exclusive: in a region from 48 to 1000, an entry at 900 may hold 100 bytes but not
    // 101.
    std::uint64_t start;
    std::uint64_t end;
};

// The name and size limits hold for removal entries too. Only the extent check is skipped for
// them, because their offset of 0 lies before the payload and would fail it.
GrfStatus validate_entry(const ThorEntry& entry, PayloadRegion payload) {
    if (entry.name.empty() || entry.compressed_size > kThorMaxEntrySize || entry.decompressed_size > kThorMaxEntrySize)
        return std::unexpected(parse_error("THOR entry size/name limit"));
    if (entry.is_removed) return {};
    // Both sizes are bounded above, so the sum cannot overflow.
    if (entry.offset < payload.start || entry.offset + entry.compressed_size > payload.end)
        return std::unexpected(parse_error("THOR entry outside payload"));
    return {};
}

using EntryMap = std::unordered_map<std::string, ThorEntry>;

GrfStatus insert_entry(EntryMap& entries, ThorEntry entry) {
    // The key is copied out first because the entry, its name included, is moved into the map by
    // the same call.
    std::string key = entry.name;
    // emplace keeps an existing entry and reports false, so a repeated name fails the archive
    // instead of being silently dropped.
    if (!entries.emplace(std::move(key), std::move(entry)).second)
        return std::unexpected(parse_error("Duplicate THOR table entry"));
    return {};
}

GrfResult<EntryMap> parse_single_entry(std::span<const std::uint8_t> buffer, const Header& header,
                                       std::uint64_t file_size) {
    FieldReader reader(buffer, header.rest);
    // One byte precedes the sizes. It must be present, but its value is not used.
    if (!reader.u8()) return std::unexpected(parse_error("Failed to parse THOR file table"));
    const auto compressed_size = reader.signed_size();
    const auto decompressed_size = reader.signed_size();
    const auto name = compressed_size && decompressed_size ? reader.name() : std::nullopt;
    if (!name) return std::unexpected(parse_error("Failed to parse THOR file entry"));
    if (header.file_count != 1) return std::unexpected(parse_error("Single file count mismatch"));

    // The buffer was read from the start of the file, so the reader's position after the name is
    // also the file offset of the stream.
    ThorEntry entry{*name, *compressed_size, *decompressed_size, reader.position(), false};
    // The region starts at the entry's own offset, so in this mode only the end of the file limits
    // the stream.
    if (auto valid = validate_entry(entry, PayloadRegion{entry.offset, file_size}); !valid)
        return std::unexpected(valid.error());
    EntryMap entries;
    entries.emplace(entry.name, entry);
    return entries;
}

GrfResult<ThorEntry> parse_table_record(FieldReader& reader) {
    const auto name = reader.name();
    const auto flags = name ? reader.u8() : std::nullopt;
    if (!flags) return std::unexpected(parse_error("Incomplete THOR table entry"));
    // A removal record ends with its flag byte; reading on for an offset and sizes would eat into
    // the next record. With a one-letter name it takes 3 bytes, where a stored entry takes 15.
    if ((*flags & kThorRemovalFlag) != 0) return ThorEntry{*name, 0, 0, 0, true};
    const auto offset = reader.u32();
    const auto compressed_size = offset ? reader.signed_size() : std::nullopt;
    const auto decompressed_size = compressed_size ? reader.signed_size() : std::nullopt;
    // Each field is read only if the one before it succeeded, so testing the last one covers the
    // whole chain.
    if (!decompressed_size) return std::unexpected(parse_error("Incomplete THOR table entry"));
    return ThorEntry{*name, *compressed_size, *decompressed_size, *offset, false};
}

// The table carries no count or end mark of its own: records are parsed until the bytes are used
// up exactly, and a leftover fragment is an error. An empty table gives an empty map.
GrfResult<EntryMap> parse_table(std::span<const std::uint8_t> table, PayloadRegion payload) {
    EntryMap entries;
    FieldReader reader(table);
    while (!reader.at_end()) {
        // Tested before the next record is parsed, so exactly kThorMaxFileCount entries pass and
        // one more is refused.
        if (entries.size() == kThorMaxFileCount) return std::unexpected(parse_error("Entry count limit"));
        auto entry = parse_table_record(reader);
        if (!entry) return std::unexpected(entry.error());
        if (auto valid = validate_entry(*entry, payload); !valid) return std::unexpected(valid.error());
        if (auto inserted = insert_entry(entries, std::move(*entry)); !inserted)
            return std::unexpected(inserted.error());
    }
    return entries;
}

// Reads the table location from the header, then the compressed table itself, and inflates it.
GrfResult<Bytes> read_table(ArchiveFile& file, std::span<const std::uint8_t> buffer, const Header& header,
                            std::uint64_t file_size, ThorTableLocation& location) {
    FieldReader reader(buffer, header.rest);
    const auto table_size = reader.signed_size();
    const auto table_offset = table_size ? reader.signed_size() : std::nullopt;
    if (!table_offset) return std::unexpected(parse_error("Failed to parse THOR file table"));
    // The 8 bytes are the two fields just read, and the table may not begin inside them. Below,
    // the offset is compared with file_size before being subtracted from it, which keeps that
    // subtraction from wrapping.
    const std::uint64_t header_length = header.rest + 8;
    // The size is bounded first, so the sum can overflow only through a huge offset.
    if (*table_size > kThorMaxTableSize || *table_offset < header_length || *table_offset > file_size ||
        *table_size > file_size - *table_offset)
        return std::unexpected(parse_error("Invalid THOR file table offset"));
    location = ThorTableLocation{*table_size, *table_offset};

    if (auto sought = file.seek(*table_offset); !sought) return std::unexpected(sought.error());
    Bytes compressed(static_cast<std::size_t>(*table_size));
    const auto read = file.read_up_to(compressed);
    if (!read) return std::unexpected(read.error());
    if (*read < compressed.size()) return std::unexpected(parse_error("Truncated compressed table"));

    // The limit lies one byte above the largest allowed table, so that a table of exactly the
    // maximum size can be told from a larger one by the size test below.
    auto table = inflate_zlib(compressed, static_cast<std::size_t>(kThorMaxTableSize + 1));
    if (!table) return std::unexpected(GrfError::io(table.error()));
    if (table->size() > kThorMaxTableSize) return std::unexpected(parse_error("Expanded table limit"));
    return std::move(*table);
}

}  // namespace

GrfResult<ThorArchive> ThorArchive::open(const std::filesystem::path& path) {
    auto file = ArchiveFile::open_for_reading(path);
    if (!file) return std::unexpected(file.error());
    const auto file_size = file->size();
    if (!file_size) return std::unexpected(file_size.error());

    std::array<std::uint8_t, kHeaderReadSize> storage{};
    const auto read = file->read_up_to(storage);
    if (!read) return std::unexpected(read.error());
    // A small file fills only part of the storage. The view stops at the bytes really read, so the
    // zero padding is not parsed as fields.
    const std::span<const std::uint8_t> buffer(storage.data(), *read);

    auto header = parse_header(buffer);
    if (!header) return std::unexpected(header.error());

    // The file moves into the archive here; from now on it is reached through archive.file_.
    ThorArchive archive(std::move(*file));
    archive.mode_ = header->mode;
    archive.target_grf_ = header->target_grf;
    archive.file_count_ = header->file_count;
    archive.use_grf_merging_ = header->use_grf_merging;

    GrfResult<EntryMap> entries = EntryMap{};
    if (header->mode == ThorMode::SingleFile) {
        entries = parse_single_entry(buffer, *header, *file_size);
    } else {
        ThorTableLocation location;
        const auto table = read_table(archive.file_, buffer, *header, *file_size, location);
        if (!table) return std::unexpected(table.error());
        archive.table_location_ = location;
        // Streams must lie between the header and the table: with `rest` at 40 and the table at
        // 1000, the region runs from 48 to 1000.
        entries = parse_table(*table, PayloadRegion{header->rest + 8, location.offset});
        // Duplicates were refused, so the map size equals the number of records. A parse error
        // skips this test and is returned by the check after the branches.
        if (entries && entries->size() != header->file_count)
            return std::unexpected(parse_error("THOR header/table count mismatch"));
    }
    if (!entries) return std::unexpected(entries.error());
    archive.entries_ = std::move(*entries);
    return archive;
}

// The pointer refers into entries_, so it must not be used once the archive is gone; an unknown
// name gives null.
const ThorEntry* ThorArchive::get_entry(const std::string& name) const {
    const auto found = entries_.find(name);
    return found == entries_.end() ? nullptr : &found->second;
}

GrfStatus ThorArchive::read_stored_stream(const ThorEntry& entry, Bytes& stream) {
    stream.clear();
    if (auto sought = file_.seek(entry.offset); !sought) return std::unexpected(sought.error());
    stream.resize(static_cast<std::size_t>(entry.compressed_size));
    const auto read = file_.read_up_to(stream);
    if (!read) return std::unexpected(read.error());
    // Cuts off the zero-filled tail when the file ended before the whole stream was read.
    stream.resize(*read);
    return {};
}

GrfResult<Bytes> ThorArchive::read_stored_stream(const ThorEntry& entry) {
    Bytes stream;
    if (auto read = read_stored_stream(entry, stream); !read) return std::unexpected(std::move(read.error()));
    return stream;
}

GrfStatus ThorArchive::read_entry(const std::string& name, ThorReadBuffers& buffers) {
    // Cleared before the lookup, so an unknown name does not leave the previous entry's content
    // behind.
    buffers.content.clear();
    const ThorEntry* entry = get_entry(name);
    if (entry == nullptr) return std::unexpected(GrfError::entry_not_found());
    // Removal entries have sizes of 0 and therefore succeed with empty content; a caller that must
    // tell them apart looks at is_removed.
    if (entry->compressed_size == 0) return {};
    if (auto read = read_stored_stream(*entry, buffers.stream); !read) return read;
    // One byte more than declared, so that too long an output fails the comparison below: for 10
    // declared bytes the limit is 11.
    const auto limit = static_cast<std::size_t>(entry->decompressed_size + 1);
    if (auto inflated = inflate_zlib_into(buffers.stream, limit, buffers.content); !inflated)
        return std::unexpected(GrfError::io(inflated.error()));
    if (buffers.content.size() != entry->decompressed_size)
        return std::unexpected(parse_error("Decompressed content is not as expected"));
    return {};
}

GrfResult<Bytes> ThorArchive::read_entry(const std::string& name) {
    ThorReadBuffers buffers;
    if (auto read = read_entry(name, buffers); !read) return std::unexpected(std::move(read.error()));
    return std::move(buffers.content);
}

}  // namespace grf
