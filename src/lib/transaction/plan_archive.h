#pragma once
// The first checks of a patch transaction: the downloaded archive is measured, opened and held to
// the engine's limits before anything is written.

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "event_log/event_log.h"
#include "failures/failure.h"
#include "grf/reader/thor_archive.h"

namespace tarvo {

inline constexpr std::uint64_t kArchiveFileLimit = 2147483648ull;
inline constexpr std::size_t kArchiveCountLimit = 100000;
inline constexpr std::uint64_t kEntryLimit = 134217728ull;
inline constexpr std::uint64_t kLegacyEntryLimit = 536870912ull;
inline constexpr std::uint64_t kExpandedLimit = 4294967296ull;
// The one archive that is trusted with larger entries and legacy names, when its digest matches.
inline constexpr std::uint64_t kLegacyArchiveIndex = 1135;

// An opened archive that passed every limit, with what the rest of the transaction needs of it.
struct PatchArchive {
    grf::ThorArchive archive;
    std::uint64_t entry_limit = kEntryLimit;
    bool legacy_names_allowed = false;
    // Every entry but the integrity list (which is checked, never applied), in the archive map's
    // order: the plan's order.
    std::vector<grf::ThorEntry> entries;
    // Sum of the decompressed sizes of `entries`.
    std::uint64_t expanded_bytes = 0;
};

// Checks the archive file's links and size, recognises the verified legacy archive (index 1135
// whose SHA-256 equals `legacy_sha256`), opens it and applies the count, entry and expanded-size
// limits. Nothing is written.
Result<PatchArchive> open_patch_archive(const std::filesystem::path& repair_dir,
                                        const std::filesystem::path& archive_path, std::uint64_t index,
                                        std::string_view legacy_sha256, EventLog& log);

}  // namespace tarvo
