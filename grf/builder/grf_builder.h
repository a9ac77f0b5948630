#pragma once
// Changes a GRF archive (format version 2) in place: entries are removed and added in the data
// area at once, untouched entries never move, and finish() writes the new table and header.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>

#include "grf/builder/source_compression.h"
#include "grf/common/archive_file.h"
#include "grf/common/grf_error.h"
#include "grf/dyn_alloc/dyn_alloc.h"
#include "grf/reader/grf_validation.h"

namespace grf {

// Where an entry's content lies and how it is described in the table.
struct GrfBuilderEntry {
    std::uint64_t position = 0;  // absolute
    std::uint32_t real_size = 0;
    std::uint32_t compressed_size = 0;
    std::uint32_t aligned_size = 0;
    std::uint8_t flags = 0;

    friend bool operator==(const GrfBuilderEntry&, const GrfBuilderEntry&) = default;
};

// The bytes of a version 2.0 archive without entries, for a builder to open and fill.
Bytes empty_grf_archive();

class GrfBuilder {
public:
    // Validates the archive as the reader does, maps its free space, and keeps it open for
    // reading and writing.
    static GrfResult<GrfBuilder> open(const std::filesystem::path& path);

    GrfBuilder(GrfBuilder&& other) noexcept;
    GrfBuilder& operator=(GrfBuilder&&) = delete;
    GrfBuilder(const GrfBuilder&) = delete;
    GrfBuilder& operator=(const GrfBuilder&) = delete;
    // Finishes an unfinished archive; the outcome is lost, so callers finish explicitly.
    ~GrfBuilder();

    // Removes the entry of exactly that name and frees its space; false when there was none.
    GrfResult<bool> remove_file(std::string_view name);
    // Stores the whole content of `source` (closed whatever the outcome) under `name`, replacing
    // an entry of the same name.
    GrfStatus add_file(std::string_view name, ArchiveFile source);
    // As add_file, with the source compressed already.
    GrfStatus add_compressed(std::string_view name, CompressedSource compressed);
    // Writes the table and the header. Only the first call does anything, even when it fails.
    GrfStatus finish();

    // Iteration order is unspecified.
    const std::unordered_map<std::string, GrfBuilderEntry>& entries() const { return entries_; }
    const DynAlloc& free_space() const { return free_space_; }

private:
    GrfBuilder(ArchiveFile file, GrfVersion version, std::unordered_map<std::string, GrfBuilderEntry> entries,
               DynAlloc free_space);

    // Writes `bytes` at `position` and reads them back: the file must hold exactly what was
    // written, since nothing that reads the archive later could tell a damaged header field or
    // entry stream from a good one ("io error: written bytes read back differently").
    GrfStatus write_at(std::uint64_t position, std::span<const std::uint8_t> bytes);
    GrfStatus read_back(std::uint64_t position, std::span<const std::uint8_t> bytes);
    GrfStatus write_table_and_header();

    ArchiveFile file_;
    GrfVersion version_;
    std::unordered_map<std::string, GrfBuilderEntry> entries_;
    DynAlloc free_space_;
    bool finished_ = false;
};

}  // namespace grf
