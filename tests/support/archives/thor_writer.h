#pragma once
// Builds THOR archives field by field, for tests and fuzz seeds that need an archive the release
// tool never writes: broken ones by overriding any header or table field, single-file archives,
// archives without an integrity list or with one made by hand. A valid patch as the staff publish
// it comes from patch_writer.h, the archive library's own writer.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "grf/common/bytes.h"

namespace grf::test {

// One file of the archive. The name is given as its stored Windows-1252 bytes.
struct ThorFileSpec {
    std::string name;
    Bytes content;
    bool removed = false;

    // Overrides of what is stored; each defaults to the value that matches the content.
    std::optional<Bytes> stream;                     // default: content compressed as one zlib stream
    std::optional<std::uint8_t> name_length;         // default: the name's length
    std::optional<std::uint8_t> flags;               // default: 1 for a removal, 0 otherwise
    std::optional<std::uint32_t> offset;             // default: where the stream was written
    std::optional<std::uint32_t> compressed_size;    // default: the stream's length
    std::optional<std::uint32_t> decompressed_size;  // default: the content's length
};

// A file with the given content, stored as it should be.
ThorFileSpec thor_file(std::string name, Bytes content);
// A removal record for the given name.
ThorFileSpec thor_removal(std::string name);

enum class ThorWriterMode { SingleFile, Table };

// How the entry streams and the table are compressed where no override says otherwise: deflated,
// or as zlib streams of stored blocks, which need no compressor (a fuzz target builds an archive
// for every input).
enum class ThorStreams { deflated, stored };

struct ThorArchiveSpec {
    ThorWriterMode mode = ThorWriterMode::Table;
    std::vector<ThorFileSpec> files;
    std::string target_grf;  // stored as given
    ThorStreams streams = ThorStreams::deflated;

    std::string signature = "ASSF (C) 2007 Ilvard DEV";
    std::uint8_t merge_flag = 0;
    std::optional<std::uint32_t> file_count;         // default: the number of files
    std::optional<std::uint16_t> mode_field;         // default: 0x0021 or 0x0030
    std::optional<std::uint8_t> target_name_length;  // default: the target name's length
    std::uint8_t skipped_byte = 0;                   // single-file mode only

    // Table mode only.
    std::optional<std::uint32_t> table_size;    // default: the compressed table's length
    std::optional<std::uint32_t> table_offset;  // default: where the table was written
    Bytes table_suffix;                         // appended to the inflated table
    std::optional<Bytes> compressed_table;      // replaces the compressed table entirely

    // Cuts the finished file to this many bytes.
    std::optional<std::size_t> truncate_to;
};

// The archive's bytes.
Bytes build_thor(const ThorArchiveSpec& description);
// Writes the archive's bytes to `path` (replacing any file there).
void write_thor(const std::filesystem::path& path, const ThorArchiveSpec& description);

// Writes raw bytes to `path`.
void write_bytes(const std::filesystem::path& path, const Bytes& bytes);
// Text as bytes.
Bytes bytes_of(std::string_view text);

}  // namespace grf::test
