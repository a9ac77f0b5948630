#include "grf/builder/thor_writer.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <utility>

#include "grf/builder/field_limits.h"
#include "grf/common/archive_file.h"
#include "grf/common/thor_format.h"
#include "grf/common/utf8.h"
#include "grf/common/windows_1252.h"
#include "grf/common/zlib_stream.h"

namespace grf {
namespace {

// The table offset is a signed 32-bit field: no byte of the archive lies beyond it.
constexpr std::uint64_t kLargestPosition = std::uint64_t{std::numeric_limits<std::int32_t>::max()};

std::unexpected<ThorWriteFailure> refused(std::optional<std::size_t> change, GrfError error) {
    return std::unexpected(ThorWriteFailure{change, std::move(error)});
}

std::unexpected<ThorWriteFailure> refused(std::optional<std::size_t> change, std::string message) {
    return refused(change, GrfError::serialization(std::move(message)));
}

void append_u16(Bytes& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void append_name(Bytes& out, std::span<const std::uint8_t> name) {
    out.push_back(static_cast<std::uint8_t>(name.size()));
    out.insert(out.end(), name.begin(), name.end());
}

// One row of the integrity list: the stored name, "=", "0x" and the CRC-32 in 8 digits.
void append_integrity_row(Bytes& list, std::span<const std::uint8_t> name, std::uint32_t crc) {
    std::array<char, 16> digits{};
    const int length = std::snprintf(digits.data(), digits.size(), "=0x%08x\r\n", static_cast<unsigned>(crc));
    list.insert(list.end(), name.begin(), name.end());
    list.insert(list.end(), digits.data(), digits.data() + length);
}

struct StoredChange {
    Bytes name;
    std::size_t change;  // in the caller's list
};

// The changes with their stored names, ordered by those names; refused when one cannot be stored
// or two are the same.
std::expected<std::vector<StoredChange>, ThorWriteFailure> order_changes(const ThorPatch& patch) {
    if (patch.target_grf.size() > kThorMaxNameLength || !is_valid_utf8(patch.target_grf))
        return refused(std::nullopt, "Target GRF name cannot be stored");
    // One place of the table is the integrity list's.
    if (patch.changes.size() >= kThorMaxFileCount) return refused(std::nullopt, "Entry count limit");
    std::vector<StoredChange> ordered;
    ordered.reserve(patch.changes.size());
    for (std::size_t index = 0; index < patch.changes.size(); ++index) {
        auto name = thor_entry_name_bytes(patch.changes[index].name);
        if (!name) return refused(index, std::move(name.error()));
        ordered.push_back({std::move(*name), index});
    }
    std::ranges::sort(ordered, {}, &StoredChange::name);
    for (std::size_t i = 1; i < ordered.size(); ++i)
        if (ordered[i].name == ordered[i - 1].name) return refused(ordered[i].change, "Duplicate entry name");
    return ordered;
}

// Writes the archive front to back, keeping the position of the next byte.
class ThorArchiveWriter {
public:
    explicit ThorArchiveWriter(ArchiveFile file) : file_(std::move(file)) {}

    // Header with the table's size and offset still 0; returns where those two fields lie.
    GrfResult<std::uint64_t> write_header(const ThorPatch& patch) {
        Bytes header(kThorSignature.begin(), kThorSignature.end());
        header.push_back(patch.use_grf_merging ? 1 : 0);
        append_u32(header, static_cast<std::uint32_t>(patch.changes.size() + 1));
        append_u16(header, kThorTableMode);
        append_name(header,
                    std::span(reinterpret_cast<const std::uint8_t*>(patch.target_grf.data()), patch.target_grf.size()));
        const std::uint64_t table_fields = header.size();
        append_u32(header, 0);
        append_u32(header, 0);
        if (auto written = append(header); !written) return std::unexpected(std::move(written.error()));
        return table_fields;
    }

    // Appends an entry's stream and its table record.
    GrfStatus add_entry(std::span<const std::uint8_t> name, std::span<const std::uint8_t> stream,
                        std::uint64_t content_size) {
        if (stream.size() > kThorMaxEntrySize || content_size > kThorMaxEntrySize)
            return std::unexpected(GrfError::serialization("Entry size limit"));
        const std::uint64_t offset = position_;
        if (auto written = append(stream); !written) return written;
        append_name(table_, name);
        table_.push_back(0);
        append_u32(table_, static_cast<std::uint32_t>(offset));
        append_u32(table_, static_cast<std::uint32_t>(stream.size()));
        append_u32(table_, static_cast<std::uint32_t>(content_size));
        return {};
    }

    void add_removal(std::span<const std::uint8_t> name) {
        append_name(table_, name);
        table_.push_back(kThorRemovalFlag);
    }

    // Appends the table and fills in its size and offset.
    GrfStatus finish(std::uint64_t table_fields) {
        if (table_.size() > kThorMaxTableSize) return std::unexpected(GrfError::serialization("Table size limit"));
        const Bytes stream = deflate_zlib(table_);
        if (stream.size() > kThorMaxTableSize) return std::unexpected(GrfError::serialization("Table size limit"));
        const std::uint64_t offset = position_;
        if (auto written = append(stream); !written) return written;
        Bytes fields;
        append_u32(fields, static_cast<std::uint32_t>(stream.size()));
        append_u32(fields, static_cast<std::uint32_t>(offset));
        if (auto sought = file_.seek(table_fields); !sought) return sought;
        return file_.write_all(fields);
    }

private:
    GrfStatus append(std::span<const std::uint8_t> bytes) {
        if (position_ + bytes.size() > kLargestPosition) return field_overflow();
        if (auto written = file_.write_all(bytes); !written) return written;
        position_ += bytes.size();
        return {};
    }

    ArchiveFile file_;
    std::uint64_t position_ = 0;
    Bytes table_;
};

}  // namespace

GrfResult<Bytes> thor_entry_name_bytes(std::string_view name) {
    if (name == kThorIntegrityListName)
        return std::unexpected(GrfError::serialization("Entry name is the integrity list's own"));
    if (name.find_first_of("=\r\n") != std::string_view::npos)
        return std::unexpected(GrfError::serialization("Entry name cannot be listed in the integrity list"));
    auto bytes = encode_windows_1252(name);
    if (!bytes) return std::unexpected(GrfError::serialization("Entry name has no Windows-1252 form"));
    if (bytes->empty() || bytes->size() > kThorMaxNameLength)
        return std::unexpected(GrfError::serialization("Entry name length out of range"));
    return std::move(*bytes);
}

std::expected<void, ThorWriteFailure> write_thor_archive(const std::filesystem::path& path, const ThorPatch& patch,
                                                         unsigned workers) {
    auto ordered = order_changes(patch);
    if (!ordered) return std::unexpected(std::move(ordered.error()));
    auto file = ArchiveFile::open_for_update(path);
    if (!file) return refused(std::nullopt, std::move(file.error()));

    ThorArchiveWriter writer(std::move(*file));
    auto table_fields = writer.write_header(patch);
    if (!table_fields) return refused(std::nullopt, std::move(table_fields.error()));

    std::vector<GrfChange> changes;
    changes.reserve(ordered->size());
    for (const StoredChange& stored : *ordered) changes.push_back(patch.changes[stored.change]);
    SourcesAhead ahead(changes, workers);
    Bytes integrity_list;
    for (std::size_t index = 0; index < changes.size(); ++index) {
        const StoredChange& stored = (*ordered)[index];
        if (!changes[index].source) {
            writer.add_removal(stored.name);
            continue;
        }
        auto compressed = ahead.take(index);
        if (!compressed) return refused(stored.change, std::move(compressed.error().error));
        if (auto added = writer.add_entry(stored.name, compressed->stream, compressed->source_size); !added)
            return refused(stored.change, std::move(added.error()));
        append_integrity_row(integrity_list, stored.name, compressed->crc32);
    }
    const std::string_view list_name = kThorIntegrityListName;
    const Bytes list_name_bytes(list_name.begin(), list_name.end());
    if (auto added = writer.add_entry(list_name_bytes, deflate_zlib(integrity_list), integrity_list.size()); !added)
        return refused(std::nullopt, std::move(added.error()));
    if (auto finished = writer.finish(*table_fields); !finished)
        return refused(std::nullopt, std::move(finished.error()));
    return {};
}

}  // namespace grf
