#pragma once
// The official patch list: every patch archive ever released, with its sequence number.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "failures/failure.h"

namespace tarvo {

struct ManifestEntry {
    std::string name;
    std::uint64_t index;

    friend bool operator==(const ManifestEntry&, const ManifestEntry&) = default;
};

// At least one entry, indexes strictly ascending, names valid and unique.
struct Manifest {
    std::vector<ManifestEntry> entries;
};

// The largest patch list accepted, in bytes.
inline constexpr std::uint64_t kManifestSizeLimit = 1048576;

// A patch archive's file name: ends in ".thor", only letters, digits, "-", "." and "_", does not
// begin with "." nor hold "..".
bool is_valid_patch_name(std::string_view name);

// Reads the list's text: one "{index} {name}" row per line, blank lines and lines beginning with
// "//" skipped. The first bad row fails the whole list; line numbers count every line from 1.
Result<Manifest> parse_manifest(std::string_view text);

// The entries whose index is greater than the last applied one, in list order.
std::vector<ManifestEntry> pending_patches(const Manifest& manifest, std::uint64_t last_applied);

// The newest official patch; "MANIFEST_LAST" for a list without entries.
Result<ManifestEntry> last_entry(const Manifest& manifest);

}  // namespace tarvo
