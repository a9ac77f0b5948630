#pragma once
// Admission of a downloaded patch archive: every check it must pass before its content is used,
// in one place. The archive is measured, opened and held to the engine's limits; each entry name is
// held to the path rules; the archive's own CRC-32 list is checked once its entries are planned.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "event_log/event_log.h"
#include "failures/failure.h"
#include "grf/common/thor_format.h"
#include "grf/reader/thor_archive.h"

namespace tarvo {

inline constexpr std::uint64_t kArchiveFileLimit = 2147483648ull;
inline constexpr std::size_t kArchiveCountLimit = 100000;
inline constexpr std::uint64_t kEntryLimit = 134217728ull;
inline constexpr std::uint64_t kLegacyEntryLimit = 536870912ull;
inline constexpr std::uint64_t kExpandedLimit = 4294967296ull;
// The one archive that is trusted with larger entries and legacy names, when its digest matches.
inline constexpr std::uint64_t kLegacyArchiveIndex = 1135;

// The archive reader refuses what lies beyond its own caps before these limits are reached, so
// each limit must lie within them or it would never be the one that refuses.
static_assert(kArchiveCountLimit <= grf::kThorMaxFileCount);
static_assert(kEntryLimit <= kLegacyEntryLimit && kLegacyEntryLimit <= grf::kThorMaxEntrySize);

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

// The rules every entry name of a patch is held to, whatever its content: the path rules with the
// protected names ("ARCHIVE_DESTINATION: {name}" over the path failure) and, for a loose-files
// patch, a plain ASCII name unless legacy names are allowed ("LOOSE_ENCODING_UNSUPPORTED: ...").
// `game_dir` is only read.
Status check_entry_name(const std::filesystem::path& game_dir, std::string_view name, bool grf_merging,
                        bool legacy_names_allowed);

// The form in which two entry names that would land on the same file compare equal
// ("ARCHIVE_DUPLICATE_PATH").
std::string duplicate_entry_key(std::string_view name);

// The last check, once every entry is planned: runs the integrity list when the archive has one
// ("ARCHIVE_INTEGRITY" when the list cannot be read, "ARCHIVE_CRC_MISMATCH" when it does not
// match), then writes "archive_validated".
Status validate_patch_archive(PatchArchive& patch, const std::filesystem::path& archive_path, std::uint64_t index,
                              EventLog& log);

}  // namespace tarvo
