/*
 * Opens an archive file and checks its structure before returning it. open_validated_grf reads the
 * header, finds the table behind it, and has read_table inflate it and GrfTable::parse split it;
 * check_extents then compares the stored range of each record with the file, the table and the
 * other ranges. The steps share the file's read position, so their order matters. Sizes are tested
 * against fixed limits before memory is allocated from them, and the first failed check ends the
 * opening with its error.
 */
#include "grf/reader/grf_validation.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "grf/common/bytes.h"
#include "grf/common/zlib_stream.h"

namespace grf {
namespace {

constexpr std::uint64_t kMaxFileCount = 1'000'000;
// Applies to the compressed and the inflated table alike.
constexpr std::uint32_t kMaxTableSize = 64 * 1024 * 1024;
constexpr std::uint32_t kMaxEntrySize = 512 * 1024 * 1024;

std::unexpected<GrfError> parsing(std::string message) {
    return std::unexpected(GrfError::parsing(std::move(message)));
}

struct Header {
    std::uint32_t table_offset;
    std::uint64_t file_count;
    GrfVersion version;
};

GrfResult<Header> read_header(ArchiveFile& file) {
    std::array<std::uint8_t, kGrfHeaderSize> bytes{};
    auto read = file.read_up_to(bytes);
    if (!read) return std::unexpected(std::move(read.error()));
    if (*read < bytes.size()) return parsing("File is too small to be a valid GRF archive");
    if (!std::equal(kGrfSignature.begin(), kGrfSignature.end(), bytes.begin())) {
        return parsing("Failed to parse archive (header)");
    }
    const auto number_a = static_cast<std::int32_t>(u32_at(bytes, 34));
    const auto number_b = static_cast<std::int32_t>(u32_at(bytes, 38));
    // Widened to 64 bits so that the subtraction cannot overflow for any two 32-bit values. With
    // number_b 10 and number_a 0 the archive holds 3 files.
    const std::int64_t count = std::int64_t{number_b} - std::int64_t{number_a} - 7;
    // The cast turns a negative count into a huge one, so this single comparison rejects both: -2
    // becomes 18446744073709551614.
    if (static_cast<std::uint64_t>(count) > kMaxFileCount) return parsing("GRF file count limit");
    return Header{u32_at(bytes, 30), static_cast<std::uint64_t>(count), GrfVersion{bytes[43], bytes[42]}};
}

// The inflated table; its compressed form is let go as soon as it is inflated.
GrfResult<Bytes> read_table(ArchiveFile& file, std::uint32_t compressed_size, std::uint32_t table_size) {
    // Expects the file position just behind the two size fields, and sizes that the caller has
    // already limited.
    Bytes stream(compressed_size);
    const auto read = file.read_up_to(stream);
    if (!read) return std::unexpected(std::move(read.error()));
    if (*read < stream.size()) return parsing("GRF compressed table truncated");
    // One byte beyond the stated size lets the comparison below notice a table that inflates to
    // more than it should.
    auto table = inflate_zlib(stream, std::size_t{table_size} + 1);
    if (!table) return parsing("Failed to decompress file table: " + table.error().text);
    if (table->size() != table_size) return parsing("GRF expanded table size mismatch");
    return std::move(*table);
}

// A half-open range: `end` is the first position after it.
struct Span64 {
    std::uint64_t start;
    std::uint64_t end;
};

// The stored extent of one record within the data area, checked against the limits and the table;
// nothing when the record stores no bytes.
GrfResult<std::optional<Span64>> record_extent(const GrfRecord& entry, std::uint64_t file_size, Span64 table) {
    // Checked before the test for an empty extent, so a record without stored bytes must still
    // have an acceptable real_size.
    if (entry.real_size > kMaxEntrySize || entry.aligned_size > kMaxEntrySize ||
        entry.compressed_size > entry.aligned_size) {
        return parsing("GRF entry size/alignment limit");
    }
    // A success value, not an error: the offset of such a record is ignored.
    if (entry.aligned_size == 0) return std::nullopt;
    const std::uint64_t start = entry.offset;
    // Compares with the room left above start, so that the addition below cannot wrap.
    if (entry.aligned_size > std::numeric_limits<std::uint64_t>::max() - start) return parsing("GRF payload overflow");
    const std::uint64_t end = start + entry.aligned_size;
    // Touching the table is allowed. With a table from 1000 to 1100, an extent from 900 to 1000
    // passes and one from 900 to 1001 fails.
    if (start < kGrfHeaderSize || end > file_size || (start < table.end && end > table.start)) {
        return parsing("GRF payload outside archive/inside table");
    }
    return Span64{start, end};
}

// Sorting by start makes neighbours sufficient: if each extent ends no later than the next one
// starts, no two further apart can overlap. It takes a copy because it reorders the list.
bool any_overlap(std::vector<Span64> extents) {
    std::ranges::sort(extents,
                      [](Span64 a, Span64 b) { return std::pair(a.start, a.end) < std::pair(b.start, b.end); });
    for (std::size_t i = 1; i < extents.size(); ++i) {
        if (extents[i - 1].end > extents[i].start) return true;
    }
    return false;
}

// Every stored extent must lie in the data area, outside the table, and apart from the others. A
// record outside its limits is reported before any overlap. An archive written in one go holds
// its extents in table order, where comparing each with the one before finds any overlap; only a
// table out of that order has its extents gathered and sorted.
GrfStatus check_extents(const GrfTable& records, std::uint64_t file_size, Span64 table) {
    std::optional<Span64> previous;
    bool in_order = true;
    bool overlapping = false;
    for (std::size_t index = 0; index < records.size(); ++index) {
        const auto extent = record_extent(records.record(index), file_size, table);
        if (!extent) return std::unexpected(extent.error());
        // Records without stored bytes neither count as out of order nor replace `previous`.
        if (!*extent) continue;
        if (previous) {
            // Equal starts count as in order; as extents here are not empty, the next line then
            // reports them as overlapping.
            in_order = in_order && previous->start <= (*extent)->start;
            // Only remembered, not returned at once, because a later record outside its limits
            // takes precedence.
            overlapping = overlapping || (in_order && previous->end > (*extent)->start);
        }
        previous = *extent;
    }
    if (!in_order) {
        std::vector<Span64> extents;
        extents.reserve(records.size());
        // Every record was found within its limits above.
        for (std::size_t index = 0; index < records.size(); ++index) {
            if (const auto extent = record_extent(records.record(index), file_size, table).value())
                extents.push_back(*extent);
        }
        // Replaces the result of the first pass, which compared neighbours only until the order
        // broke.
        overlapping = any_overlap(std::move(extents));
    }
    if (overlapping) return parsing("GRF overlapping payload entries");
    return {};
}

}  // namespace

GrfResult<ValidatedGrf> open_validated_grf(const std::filesystem::path& path) {
    auto file = ArchiveFile::open_for_reading(path);
    if (!file) return std::unexpected(std::move(file.error()));
    auto header = read_header(*file);
    if (!header) return std::unexpected(std::move(header.error()));
    const auto file_size = file->size();
    if (!file_size) return std::unexpected(std::move(file_size.error()));
    if (header->version.major == 1) return parsing("GRF v1 unsupported by repair");
    if (header->version.major != 2) return parsing("Unsupported archive version");

    // Added in 64 bits, since a 32-bit offset near its maximum would wrap.
    const std::uint64_t table_start = std::uint64_t{header->table_offset} + kGrfHeaderSize;
    // The 8 bytes are the two size fields in front of the compressed table.
    if (table_start + 8 > *file_size) return parsing("GRF table offset out of range");
    if (auto sought = file->seek(table_start); !sought) return std::unexpected(std::move(sought.error()));
    std::array<std::uint8_t, 8> sizes{};
    auto read = file->read_up_to(sizes);
    if (!read) return std::unexpected(std::move(read.error()));
    if (*read < sizes.size()) return parsing("Unexpected end of file while reading GRF table info");
    const std::uint32_t compressed_size = u32_at(sizes, 0);
    const std::uint32_t table_size = u32_at(sizes, 4);
    const std::uint64_t table_end = table_start + 8 + compressed_size;
    // The sizes must be both zero or both nonzero: one without the other cannot describe a table.
    if (compressed_size > kMaxTableSize || table_size > kMaxTableSize || (compressed_size == 0) != (table_size == 0) ||
        table_end > *file_size) {
        return parsing("GRF table size limit/range");
    }

    // The file is moved here, so later reads go through validated.file, continuing behind the size
    // fields.
    ValidatedGrf validated{std::move(*file), header->version, header->table_offset, header->file_count, {}};
    // An archive without a table must count no files; `validated` then keeps its default empty
    // table.
    if (table_size == 0) {
        if (header->file_count != 0) return parsing("GRF empty table/count mismatch");
        return validated;
    }

    auto table = read_table(validated.file, compressed_size, table_size);
    if (!table) return std::unexpected(std::move(table.error()));
    // A count of zero with a table that has bytes fails here, because parse finds them left over.
    auto records = GrfTable::parse(std::move(*table), header->file_count);
    if (!records) return std::unexpected(std::move(records.error()));
    // The range begins at the size fields, so no payload may cover those either.
    if (auto checked = check_extents(*records, *file_size, {table_start, table_end}); !checked) {
        return std::unexpected(std::move(checked.error()));
    }
    validated.table = std::move(*records);
    return validated;
}

}  // namespace grf
