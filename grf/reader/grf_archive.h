#pragma once
// A GRF archive (format version 2) opened for reading: validated as a whole when opened, then
// entries are looked up by exact name and their content inflated on demand.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "grf/common/archive_file.h"
#include "grf/common/bytes.h"
#include "grf/common/grf_error.h"
#include "grf/reader/grf_entry.h"
#include "grf/reader/grf_table.h"
#include "grf/reader/grf_validation.h"

namespace grf {

class GrfArchive {
public:
    static GrfResult<GrfArchive> open(const std::filesystem::path& path);

    // The entry of exactly that name, or nothing.
    std::optional<GrfEntry> get_entry(std::string_view name) const;
    // The entry's whole inflated content. Reads move the file position: one thread at a time.
    GrfResult<Bytes> read_entry(std::string_view name);

    GrfVersion version() const { return version_; }
    std::uint32_t table_offset() const { return table_offset_; }
    std::uint64_t file_count() const { return file_count_; }
    // Every entry, decoded as it is visited; iteration order is unspecified.
    const GrfTable& entries() const { return table_; }

private:
    explicit GrfArchive(ValidatedGrf validated);

    ArchiveFile file_;
    GrfVersion version_;
    std::uint32_t table_offset_;
    std::uint64_t file_count_;
    GrfTable table_;
};

}  // namespace grf
