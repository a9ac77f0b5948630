/*
 * Edits an archive through two structures kept in step: a map of entry records and a map of free
 * space. Opening builds both from the validated table; adding picks a position by compressed
 * length, writes the stream, and then records it. Finishing encodes the records as a new table,
 * places it in free space like any stream, and last rewrites the header to point at it. Until that
 * happens the header on disk still describes the old table, so a changed archive must be finished.
 */
#include "grf/builder/grf_builder.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>
#include <vector>

#include "grf/builder/field_limits.h"
#include "grf/builder/grf_table_encoding.h"
#include "grf/common/zlib_stream.h"

namespace grf {
namespace {

constexpr std::size_t kPieceSize = 8192;
constexpr std::uint8_t kFileFlag = 0x01;

// Stored offsets are 32-bit and relative to the end of the header.
bool offset_fits(std::uint64_t position) { return position - kGrfHeaderSize <= kU32Limit; }

// The header after its signature: the key bytes, the table's offset past the header, the seed,
// the entry count plus 7 and the version.
Bytes header_fields(std::uint32_t table_offset, std::uint32_t entry_count, GrfVersion version) {
    Bytes fields;
    for (std::uint8_t key = 1; key <= 14; ++key) fields.push_back(key);
    append_u32(fields, table_offset);
    append_u32(fields, 0);
    append_u32(fields, entry_count + 7);
    // The major version fills the byte above the minor one, so 2.0 is stored as 2 * 256 + 0 = 512.
    append_u32(fields, std::uint32_t{version.major} * 256 + version.minor);
    return fields;
}

}  // namespace

Bytes empty_grf_archive() {
    Bytes archive(kGrfSignature.begin(), kGrfSignature.end());
    const Bytes fields = header_fields(0, 0, GrfVersion{});
    archive.insert(archive.end(), fields.begin(), fields.end());
    // The table right after the header: two zero sizes and no stream.
    append_u32(archive, 0);
    append_u32(archive, 0);
    return archive;
}

GrfResult<GrfBuilder> GrfBuilder::open(const std::filesystem::path& path) {
    // Validation comes before opening for update, so a file that fails it is never opened for
    // writing here.
    auto validated = open_validated_grf(path);
    if (!validated) return std::unexpected(std::move(validated.error()));

    std::unordered_map<std::string, GrfBuilderEntry> entries;
    entries.reserve(validated->table.size());
    std::vector<Extent> extents;
    extents.reserve(validated->table.size());
    for (const GrfEntry& entry : validated->table) {
        extents.push_back({entry.offset, entry.aligned_size});
        entries.emplace(entry.name, GrfBuilderEntry{entry.offset, entry.real_size, entry.compressed_size,
                                                    entry.aligned_size, entry.flags});
    }
    // The extents list only entry streams, not the old table, so nothing reserves the old table's
    // place and new content may land on it.
    DynAlloc free_space = DynAlloc::from_extents(kGrfHeaderSize, extents);

    auto file = ArchiveFile::open_for_update(path);
    if (!file) return std::unexpected(std::move(file.error()));
    return GrfBuilder(std::move(*file), validated->version, std::move(entries), std::move(free_space));
}

GrfBuilder::GrfBuilder(ArchiveFile file, GrfVersion version, std::unordered_map<std::string, GrfBuilderEntry> entries,
                       DynAlloc free_space)
    : file_(std::move(file)), version_(version), entries_(std::move(entries)), free_space_(std::move(free_space)) {}

// Marks the moved-from builder as finished, because its destructor would otherwise try to write a
// table through a file it no longer owns.
GrfBuilder::GrfBuilder(GrfBuilder&& other) noexcept
    : file_(std::move(other.file_)),
      version_(other.version_),
      entries_(std::move(other.entries_)),
      free_space_(std::move(other.free_space_)),
      finished_(std::exchange(other.finished_, true)) {}

GrfBuilder::~GrfBuilder() { (void)finish(); }

GrfResult<bool> GrfBuilder::remove_file(std::string_view name) {
    const auto found = entries_.find(std::string(name));
    if (found == entries_.end()) return false;
    // Copied because erasing the record invalidates the iterator, while its position and length
    // are still needed to release the space.
    const GrfBuilderEntry entry = found->second;
    entries_.erase(found);
    if (auto released = free_space_.release(entry.position, entry.compressed_size); !released) {
        return std::unexpected(std::move(released.error()));
    }
    return true;
}

GrfStatus GrfBuilder::add_file(std::string_view name, ArchiveFile source) {
    // An unknown size becomes 0, which is enough because the hint only sizes the output buffer.
    const std::uint64_t size_hint = source.size().value_or(0);
    auto compressed = compress_source(source, size_hint);
    if (!compressed) return std::unexpected(std::move(compressed.error()));
    return add_compressed(name, std::move(*compressed));
}

// Shared by add_file and by callers that compress elsewhere. The position depends only on the
// stream's length and the current free space, so the order of calls decides the layout.
GrfStatus GrfBuilder::add_compressed(std::string_view name, CompressedSource compressed) {
    const std::uint64_t length = compressed.stream.size();

    std::string key(name);
    const auto existing = entries_.find(key);
    auto position = existing == entries_.end()
                        ? free_space_.allocate(length)
                        : free_space_.reallocate(existing->second.position, existing->second.compressed_size, length);
    if (!position) return std::unexpected(std::move(position.error()));
    // Checked before anything is written, and before the length is narrowed to 32 bits below.
    if (length > kU32Limit || !offset_fits(*position)) return field_overflow();

    if (auto written = write_at(*position, compressed.stream); !written) return written;
    const auto stored = static_cast<std::uint32_t>(length);
    // Recorded after the write has been read back, so a new record never describes unverified
    // bytes. Compressed and aligned size are equal because the stream is stored without padding.
    // Streams from compress_source come from sources within the 32-bit limit, so narrowing their
    // size loses nothing.
    entries_.insert_or_assign(
        std::move(key),
        GrfBuilderEntry{*position, static_cast<std::uint32_t>(compressed.source_size), stored, stored, kFileFlag});
    return {};
}

GrfStatus GrfBuilder::finish() {
    if (finished_) return {};
    // Set before the write, so that after a failure neither a second call nor the destructor tries
    // again.
    finished_ = true;
    return write_table_and_header();
}

GrfStatus GrfBuilder::write_table_and_header() {
    // The header stores the count plus 7, and the sum must fit a signed 32-bit integer, which
    // allows at most 2147483640 entries.
    if (entries_.size() + 7 > std::uint64_t{std::numeric_limits<std::int32_t>::max()}) return field_overflow();
    auto table = encode_grf_table(entries_);
    if (!table) return std::unexpected(std::move(table.error()));
    // An archive without entries stores two zero sizes and no stream; a stream of an empty table
    // next to a table size of 0 would not be a valid archive.
    const Bytes stream = table->empty() ? Bytes{} : deflate_zlib(*table);

    // The 8 extra bytes hold the two size fields in front of the stream; an archive without
    // entries needs just those 8.
    auto position = free_space_.allocate(stream.size() + 8);
    if (!position) return std::unexpected(std::move(position.error()));
    if (table->size() > kU32Limit || stream.size() > kU32Limit || !offset_fits(*position)) return field_overflow();

    Bytes table_bytes;
    table_bytes.reserve(stream.size() + 8);
    append_u32(table_bytes, static_cast<std::uint32_t>(stream.size()));
    append_u32(table_bytes, static_cast<std::uint32_t>(table->size()));
    table_bytes.insert(table_bytes.end(), stream.begin(), stream.end());
    // The table goes first, so the header is pointed at it only after its bytes were written and
    // verified.
    if (auto written = write_at(*position, table_bytes); !written) return written;

    if (auto written = write_at(0, kGrfSignature); !written) return written;
    const Bytes fields = header_fields(static_cast<std::uint32_t>(*position - kGrfHeaderSize),
                                       static_cast<std::uint32_t>(entries_.size()), version_);
    // A failure here gets its own error kind; when the underlying error carries no cause, its text
    // serves as one.
    if (auto written = write_at(kGrfSignature.size(), fields); !written) {
        return std::unexpected(
            GrfError::header_write(written.error().cause().value_or(ErrorCause{written.error().text(), {}})));
    }
    return {};
}

// Writes in pieces of at most 8192 bytes, so 20000 bytes go out as 8192, 8192 and 3616. Each call
// seeks first, so callers need not care where the file position was left.
GrfStatus GrfBuilder::write_at(std::uint64_t position, std::span<const std::uint8_t> bytes) {
    if (auto sought = file_.seek(position); !sought) return sought;
    for (std::size_t done = 0; done < bytes.size(); done += kPieceSize) {
        if (auto written = file_.write_all(bytes.subspan(done, std::min(kPieceSize, bytes.size() - done))); !written) {
            return written;
        }
    }
    return read_back(position, bytes);
}

GrfStatus GrfBuilder::read_back(std::uint64_t position, std::span<const std::uint8_t> bytes) {
    // Writing left the position at the end of the range, so the check has to return to its start.
    if (auto sought = file_.seek(position); !sought) return sought;
    std::array<std::uint8_t, kPieceSize> piece{};
    for (std::size_t done = 0; done < bytes.size(); done += kPieceSize) {
        const auto expected = bytes.subspan(done, std::min(kPieceSize, bytes.size() - done));
        const auto stored = std::span(piece).first(expected.size());
        auto read = file_.read_up_to(stored);
        if (!read) return std::unexpected(std::move(read.error()));
        // A short read counts as a mismatch too, so a file that ends early is not accepted.
        if (*read != expected.size() || !std::ranges::equal(stored, expected))
            return std::unexpected(GrfError::io(ErrorCause{"written bytes read back differently", std::nullopt}));
    }
    return {};
}

}  // namespace grf
