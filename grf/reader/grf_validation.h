#pragma once
// Opening and validating a GRF archive: header, the whole file table and every entry's extent.
// Both the reader and the builder open archives through this.

#include <array>
#include <cstdint>
#include <filesystem>

#include "grf/common/archive_file.h"
#include "grf/common/grf_error.h"
#include "grf/reader/grf_table.h"

namespace grf {

inline constexpr std::uint64_t kGrfHeaderSize = 46;
// The first 16 bytes of every archive: "Master of Magic" and 0x00.
inline constexpr std::array<std::uint8_t, 16> kGrfSignature = {'M', 'a', 's', 't', 'e', 'r', ' ', 'o',
                                                               'f', ' ', 'M', 'a', 'g', 'i', 'c', 0};

struct GrfVersion {
    std::uint8_t major = 2;
    std::uint8_t minor = 0;
};

// An archive that passed validation, with the file still open for reading.
struct ValidatedGrf {
    ArchiveFile file;
    GrfVersion version;
    std::uint32_t table_offset = 0;
    std::uint64_t file_count = 0;
    GrfTable table;
};

GrfResult<ValidatedGrf> open_validated_grf(const std::filesystem::path& path);

}  // namespace grf
