#include "grf/reader/grf_validation.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "grf/common/bytes.h"
#include "grf/common/windows_1252.h"
#include "grf/common/zlib_stream.h"

namespace grf {
namespace {

constexpr std::uint64_t max_file_count = 1'000'000;
constexpr std::uint32_t max_table_size = 64 * 1024 * 1024;
constexpr std::uint32_t max_entry_size = 512 * 1024 * 1024;
constexpr std::size_t record_fields_size = 17;  // three sizes, flags, offset
constexpr std::uint8_t enciphered_flags = 0x02 | 0x04;

std::unexpected<GrfError> parsing(std::string message) { return std::unexpected(GrfError::parsing(std::move(message))); }

std::uint32_t u32_at(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 | std::uint32_t{bytes[at + 2]} << 16 |
           std::uint32_t{bytes[at + 3]} << 24;
}

struct Header {
    std::uint32_t table_offset;
    std::uint64_t file_count;
    GrfVersion version;
};

GrfResult<Header> read_header(ArchiveFile& file) {
    std::array<std::uint8_t, grf_header_size> bytes{};
    auto read = file.read_up_to(bytes);
    if (!read) return std::unexpected(std::move(read.error()));
    if (*read < bytes.size()) return parsing("File is too small to be a valid GRF archive");
    if (!std::equal(grf_signature.begin(), grf_signature.end(), bytes.begin())) {
        return parsing("Failed to parse archive (header)");
    }
    const auto number_a = static_cast<std::int32_t>(u32_at(bytes, 34));
    const auto number_b = static_cast<std::int32_t>(u32_at(bytes, 38));
    const std::int64_t count = std::int64_t{number_b} - std::int64_t{number_a} - 7;
    if (static_cast<std::uint64_t>(count) > max_file_count) return parsing("GRF file count limit");
    return Header{u32_at(bytes, 30), static_cast<std::uint64_t>(count), GrfVersion{bytes[43], bytes[42]}};
}

// Splits the inflated table into records; duplicates of an earlier name are skipped. Returns the
// entries in table order.
GrfResult<std::vector<const GrfEntry*>> parse_records(std::span<const std::uint8_t> table, std::uint64_t file_count,
                                                      std::unordered_map<std::string, GrfEntry>& entries) {
    std::vector<const GrfEntry*> in_table_order;
    in_table_order.reserve(std::min<std::uint64_t>(file_count, table.size() / (record_fields_size + 1)));
    entries.reserve(in_table_order.capacity());
    std::size_t pos = 0;
    for (std::uint64_t index = 0; index < file_count; ++index) {
        const auto terminator = std::find(table.begin() + static_cast<std::ptrdiff_t>(pos), table.end(), 0);
        if (terminator == table.end()) return parsing("Failed to parse file table");
        const auto name_end = static_cast<std::size_t>(terminator - table.begin());
        const std::size_t fields = name_end + 1;
        if (table.size() - fields < record_fields_size) {
            if (index == 0) return parsing("Failed to parse file table");
            break;
        }
        GrfEntry entry;
        entry.name = decode_windows_1252(table.subspan(pos, name_end - pos));
        entry.compressed_size = u32_at(table, fields);
        entry.aligned_size = u32_at(table, fields + 4);
        entry.real_size = u32_at(table, fields + 8);
        entry.flags = table[fields + 12];
        entry.offset = std::uint64_t{u32_at(table, fields + 13)} + grf_header_size;
        entry.enciphered = (entry.flags & enciphered_flags) != 0;
        pos = fields + record_fields_size;
        std::string key = entry.name;
        const auto [inserted, is_new] = entries.try_emplace(std::move(key), std::move(entry));
        if (is_new) in_table_order.push_back(&inserted->second);
    }
    if (pos != table.size() || in_table_order.size() != file_count) return parsing("GRF partial/duplicate table");
    return in_table_order;
}

struct Span64 {
    std::uint64_t start;
    std::uint64_t end;
};

// Every stored extent must lie in the data area, outside the table, and apart from the others.
GrfStatus check_extents(const std::vector<const GrfEntry*>& entries, std::uint64_t file_size, Span64 table) {
    std::vector<Span64> extents;
    extents.reserve(entries.size());
    for (const GrfEntry* record : entries) {
        const GrfEntry& entry = *record;
        if (entry.real_size > max_entry_size || entry.aligned_size > max_entry_size ||
            entry.compressed_size > entry.aligned_size) {
            return parsing("GRF entry size/alignment limit");
        }
        if (entry.aligned_size == 0) continue;
        const std::uint64_t start = entry.offset;
        if (entry.aligned_size > std::numeric_limits<std::uint64_t>::max() - start) {
            return parsing("GRF payload overflow");
        }
        const std::uint64_t end = start + entry.aligned_size;
        if (start < grf_header_size || end > file_size || (start < table.end && end > table.start)) {
            return parsing("GRF payload outside archive/inside table");
        }
        extents.push_back({start, end});
    }
    std::ranges::sort(extents, [](Span64 a, Span64 b) { return std::pair(a.start, a.end) < std::pair(b.start, b.end); });
    for (std::size_t i = 1; i < extents.size(); ++i) {
        if (extents[i - 1].end > extents[i].start) return parsing("GRF overlapping payload entries");
    }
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

    const std::uint64_t table_start = std::uint64_t{header->table_offset} + grf_header_size;
    if (table_start + 8 > *file_size) return parsing("GRF table offset out of range");
    if (auto sought = file->seek(table_start); !sought) return std::unexpected(std::move(sought.error()));
    std::array<std::uint8_t, 8> sizes{};
    auto read = file->read_up_to(sizes);
    if (!read) return std::unexpected(std::move(read.error()));
    if (*read < sizes.size()) return parsing("Unexpected end of file while reading GRF table info");
    const std::uint32_t compressed_size = u32_at(sizes, 0);
    const std::uint32_t table_size = u32_at(sizes, 4);
    const std::uint64_t table_end = table_start + 8 + compressed_size;
    if (compressed_size > max_table_size || table_size > max_table_size || (compressed_size == 0) != (table_size == 0) ||
        table_end > *file_size) {
        return parsing("GRF table size limit/range");
    }

    ValidatedGrf validated{std::move(*file), header->version, header->table_offset, header->file_count, {}};
    if (table_size == 0) {
        if (header->file_count != 0) return parsing("GRF empty table/count mismatch");
        return validated;
    }

    Bytes stream(compressed_size);
    read = validated.file.read_up_to(stream);
    if (!read) return std::unexpected(std::move(read.error()));
    if (*read < stream.size()) return parsing("GRF compressed table truncated");
    auto table = inflate_zlib(stream, std::size_t{table_size} + 1);
    if (!table) return parsing("Failed to decompress file table: " + table.error().text);
    if (table->size() != table_size) return parsing("GRF expanded table size mismatch");

    auto records = parse_records(*table, header->file_count, validated.entries);
    if (!records) return std::unexpected(std::move(records.error()));
    if (auto checked = check_extents(*records, *file_size, {table_start, table_end}); !checked) {
        return std::unexpected(std::move(checked.error()));
    }
    return validated;
}

}  // namespace grf
