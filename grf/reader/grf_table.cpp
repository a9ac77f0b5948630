/*
 * Parses an inflated file table once and then decodes records from the same bytes on request.
 * parse walks the records, noting where each distinct name starts and filling a hash index through
 * probe. find encodes the wanted name and uses the same probe, while record and entry compute
 * field positions from the start of the name. Starts are offsets rather than pointers, so they
 * stay valid when the table is moved.
 */
#include "grf/reader/grf_table.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <utility>

#include "grf/common/windows_1252.h"
#include "grf/reader/grf_validation.h"

namespace grf {
namespace {

// Three 4-byte sizes, one flag byte and a 4-byte offset.
constexpr std::size_t kRecordFieldsSize = 17;  // three sizes, flags, offset
// Either bit alone marks an entry as enciphered.
constexpr std::uint8_t kEncipheredFlags = 0x02 | 0x04;

std::unexpected<GrfError> parsing(const char* message) { return std::unexpected(GrfError::parsing(message)); }

std::uint64_t name_hash(std::string_view stored) { return std::hash<std::string_view>{}(stored); }

}  // namespace

GrfResult<GrfTable> GrfTable::parse(Bytes bytes, std::uint64_t file_count) {
    GrfTable table;
    table.bytes_ = std::move(bytes);
    const std::span<const std::uint8_t> view(table.bytes_);
    // Every record takes at least its terminator and fields: a count beyond what the table can
    // hold reserves nothing for records that cannot be there.
    const std::size_t most =
        static_cast<std::size_t>(std::min<std::uint64_t>(file_count, view.size() / (kRecordFieldsSize + 1)));
    table.starts_.reserve(most);
    // At most half full, so that a probe meets a free slot soon.
    table.slots_.assign(std::bit_ceil(std::max<std::size_t>(2 * most, 2)), 0);

    std::size_t pos = 0;
    for (std::uint64_t index = 0; index < file_count; ++index) {
        const void* terminator = std::memchr(view.data() + pos, 0, view.size() - pos);
        if (terminator == nullptr) return parsing("Failed to parse file table");
        const auto name_end = static_cast<std::size_t>(static_cast<const std::uint8_t*>(terminator) - view.data());
        const std::size_t fields = name_end + 1;
        if (view.size() - fields < kRecordFieldsSize) {
            if (index == 0) return parsing("Failed to parse file table");
            // pos still points at the cut record, so the check after the loop reports the table as
            // partial.
            break;
        }
        const std::string_view stored(reinterpret_cast<const char*>(view.data() + pos), name_end - pos);
        const std::size_t slot = table.probe(stored, name_hash(stored));
        // A taken slot means that the name came earlier. The duplicate adds no start, which leaves
        // starts_ short of file_count and makes the final check fail.
        if (table.slots_[slot] == 0) {
            // 32 bits are enough because open_validated_grf limits the table to 64 MiB.
            table.starts_.push_back(static_cast<std::uint32_t>(pos));
            table.slots_[slot] = static_cast<std::uint32_t>(table.starts_.size());
        }
        pos = fields + kRecordFieldsSize;
    }
    if (pos != view.size() || table.starts_.size() != file_count) return parsing("GRF partial/duplicate table");
    return table;
}

std::string_view GrfTable::stored_name(std::size_t index) const {
    // Every record's name was found to end with its terminator when the table was parsed.
    return std::string_view(reinterpret_cast<const char*>(bytes_.data() + starts_[index]));
}

std::size_t GrfTable::probe(std::string_view stored, std::uint64_t hash) const {
    // The slot count is a power of two, so the mask replaces a modulo and wraps the linear search.
    // Room for 5 records gives 16 slots and mask 15. At least half the slots stay free, which
    // guarantees that the search ends.
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot = static_cast<std::size_t>(hash) & mask;
    while (slots_[slot] != 0 && stored_name(slots_[slot] - 1) != stored) slot = (slot + 1) & mask;
    return slot;
}

// The fields follow the name unaligned: sizes at 0, 4 and 8, flags at 12, offset at 13. The stored
// offset counts from the end of the file header, so the header size is added to make it absolute.
GrfRecord GrfTable::record(std::size_t index) const {
    const std::size_t fields = starts_[index] + stored_name(index).size() + 1;
    return GrfRecord{u32_at(bytes_, fields), u32_at(bytes_, fields + 4), u32_at(bytes_, fields + 8),
                     bytes_[fields + 12], std::uint64_t{u32_at(bytes_, fields + 13)} + kGrfHeaderSize};
}

GrfEntry GrfTable::entry(std::size_t index) const {
    const std::string_view stored = stored_name(index);
    const GrfRecord fields = record(index);
    return GrfEntry{decode_windows_1252(std::span(reinterpret_cast<const std::uint8_t*>(stored.data()), stored.size())),
                    fields.compressed_size,
                    fields.aligned_size,
                    fields.real_size,
                    fields.flags,
                    fields.offset,
                    (fields.flags & kEncipheredFlags) != 0};
}

std::optional<std::size_t> GrfTable::find(std::string_view name) const {
    // A default-constructed table has no slots at all, and probe would compute its mask from a
    // size of zero.
    if (starts_.empty()) return std::nullopt;
    // Names decode one to one, so the stored bytes of the name are compared instead.
    const auto encoded = encode_windows_1252(name);
    // Text that cannot be encoded matches no record, because each stored name decodes to text that
    // can be.
    if (!encoded) return std::nullopt;
    const std::string_view stored(reinterpret_cast<const char*>(encoded->data()), encoded->size());
    const std::size_t slot = probe(stored, name_hash(stored));
    if (slots_[slot] == 0) return std::nullopt;
    return slots_[slot] - 1;
}

}  // namespace grf
