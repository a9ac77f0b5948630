#pragma once
// Reading THOR patch archives: the header, the file table and every entry are validated when
// the archive is opened, so that later reads only seek and inflate.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>

#include "grf/common/archive_file.h"
#include "grf/common/bytes.h"
#include "grf/common/grf_error.h"

namespace grf {

enum class ThorMode { SingleFile, Table };

struct ThorTableLocation {
    std::uint64_t compressed_size = 0;
    std::uint64_t offset = 0;

    friend bool operator==(const ThorTableLocation&, const ThorTableLocation&) = default;
};

struct ThorEntry {
    // Decoded from Windows-1252; unique within the archive.
    std::string name;
    std::uint64_t compressed_size = 0;
    std::uint64_t decompressed_size = 0;
    // File position of the entry's zlib stream.
    std::uint64_t offset = 0;
    // A removal entry: the patch deletes this file. Its offset and sizes are 0.
    bool is_removed = false;

    friend bool operator==(const ThorEntry&, const ThorEntry&) = default;
};

// The stored stream and the inflated content of the entry last read into them. Reading entry
// after entry into the same buffers reuses their memory: it grows only past the largest entry so
// far, instead of being allocated and faulted in again for every entry.
struct ThorReadBuffers {
    Bytes stream;
    Bytes content;
};

class ThorArchive {
public:
    // Opens and validates the archive at `path`; the file stays open until the archive is dropped.
    static GrfResult<ThorArchive> open(const std::filesystem::path& path);

    // The entry whose decoded name equals `name` exactly.
    const ThorEntry* get_entry(const std::string& name) const;
    // The whole inflated content of the named entry.
    GrfResult<Bytes> read_entry(const std::string& name);
    // The same into `buffers.content`.
    GrfStatus read_entry(const std::string& name, ThorReadBuffers& buffers);
    // Seeks to the entry's stream and reads up to its compressed size; fewer bytes come back
    // when the file ends first. Callers that need exact sizes check the length themselves.
    GrfResult<Bytes> read_stored_stream(const ThorEntry& entry);
    // The same into `stream`, whose capacity is reused from one entry to the next.
    GrfStatus read_stored_stream(const ThorEntry& entry, Bytes& stream);

    ThorMode mode() const { return mode_; }
    const std::optional<ThorTableLocation>& table_location() const { return table_location_; }
    const std::string& target_grf() const { return target_grf_; }
    std::uint32_t file_count() const { return file_count_; }
    bool use_grf_merging() const { return use_grf_merging_; }
    // Iteration order is unspecified: callers that need an order sort.
    const std::unordered_map<std::string, ThorEntry>& entries() const { return entries_; }

private:
    explicit ThorArchive(ArchiveFile file) : file_(std::move(file)) {}

    ArchiveFile file_;
    ThorMode mode_ = ThorMode::Table;
    std::optional<ThorTableLocation> table_location_;
    std::string target_grf_;
    std::uint32_t file_count_ = 0;
    bool use_grf_merging_ = false;
    std::unordered_map<std::string, ThorEntry> entries_;

    friend class ThorArchiveOpener;
};

}  // namespace grf
