#pragma once
// Writes GRF version 2 archives from nothing for tests, fuzz seeds and benchmarks: valid ones by
// default, and broken ones through overrides of every stored count, size, offset and version.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "grf/common/archive_file.h"

namespace grf::test {

inline constexpr std::uint64_t kGrfHeaderSize = 46;

// One entry, written at the end of the data written so far. Names and contents are raw bytes.
struct GrfEntrySpec {
    std::string name = {};                   // stored name bytes, without the 0x00 terminator
    std::string content = {};                // the inflated content; compressed at level 6
    std::optional<std::string> stream = {};  // stored instead of the compressed content
    std::uint64_t gap = 0;                   // unused bytes written before the entry's extent
    std::uint64_t padding = 0;               // bytes after the stream inside the extent
    std::uint8_t flags = 0x01;
    // Overrides of the stored record fields (the defaults describe what was written).
    std::optional<std::uint32_t> compressed_size = {};
    std::optional<std::uint32_t> aligned_size = {};
    std::optional<std::uint32_t> real_size = {};
    std::optional<std::uint32_t> offset = {};  // stored offset D (position − 46)
};

// The table and header; every field has a valid default derived from the entries.
struct GrfTableSpec {
    std::string signature = std::string("Master of Magic\0", 16);
    std::uint32_t version = 0x200;  // minor byte, major byte, two ignored bytes
    std::int32_t number_a = 0;
    std::optional<std::int32_t> number_b = {};                // default: number_a + entry count + 7
    std::optional<std::uint64_t> table_position = {};         // default: after the data; may overwrite a gap
    std::optional<std::uint32_t> table_offset = {};           // stored T; default: table position − 46
    std::optional<std::uint32_t> compressed_table_size = {};  // stored C
    std::optional<std::uint32_t> table_size = {};             // stored U
    std::optional<std::string> records = {};                  // the inflated table instead of the entries'
    std::string extra_records = {};                           // appended to the inflated table
    std::optional<std::string> table_stream = {};             // stored instead of the compressed table
    std::string trailing = {};                                // bytes after the table
    std::optional<std::uint64_t> truncate_to = {};            // cuts the finished file to this many bytes
};

// Streams an archive to `out`, which must be seekable (the header is written last).
class GrfWriter {
public:
    explicit GrfWriter(std::ostream& out);

    // Writes the entry and returns the position of its extent.
    std::uint64_t add(const GrfEntrySpec& entry);
    // Writes the table and the header; the writer is done afterwards. The table's
    // `truncate_to` is left to the owner of the stream.
    void finish(const GrfTableSpec& table = {});

    // The position after everything written so far.
    std::uint64_t end() const { return end_; }

private:
    void write_at(std::uint64_t position, std::string_view bytes);

    std::ostream& out_;
    std::uint64_t end_ = kGrfHeaderSize;
    std::uint32_t entry_count_ = 0;
    std::string records_ = {};
};

// One stored table record.
std::string grf_record(std::string_view name, std::uint32_t compressed_size, std::uint32_t aligned_size,
                       std::uint32_t real_size, std::uint8_t flags, std::uint32_t offset);

// `bytes` as one zlib stream at level 6.
std::string zlib_stream(std::string_view bytes);

// A whole archive in memory, or written to a file (replacing any file there); the latter returns
// the position of each entry's extent.
std::string make_grf(std::span<const GrfEntrySpec> entries, const GrfTableSpec& table = {});
std::vector<std::uint64_t> write_grf(const std::filesystem::path& path, std::span<const GrfEntrySpec> entries,
                                     const GrfTableSpec& table = {});

// Eight extents of 512 MiB that reach 4 GiB past the header, in a sparse file whose only free
// space is the table's room at the end of the first extent: content that fits no free block has
// no position left that the 32-bit offset field can hold.
struct BeyondOffsetFieldArchive {
    static constexpr std::uint32_t kExtent = 512 * 1024 * 1024;
    static constexpr std::uint32_t kTableRoom = 4096;
    std::vector<GrfEntrySpec> entries;
    GrfTableSpec table;
};
BeyondOffsetFieldArchive beyond_offset_field_archive();

// Writes `content` to a file at `path` and opens it for reading, as a builder's source.
ArchiveFile source_file(const std::filesystem::path& path, std::string_view content);

}  // namespace grf::test
