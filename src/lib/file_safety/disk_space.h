#pragma once
// Free space of the volume that will receive a write, with a reserve on top of every amount.

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "failures/failure.h"
#include "platform/volumes.h"

namespace tarvo {

// Added by every caller to the amount it is about to write (128 MiB).
inline constexpr std::uint64_t kDiskReserve = 134217728;

// Additions and products that stop at the largest 64-bit value instead of wrapping.
constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}
constexpr std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
    return b != 0 && a > std::numeric_limits<std::uint64_t>::max() / b ? std::numeric_limits<std::uint64_t>::max()
                                                                       : a * b;
}

// The form in which paths are compared: the display text without any leading \\?\ prefixes,
// backslashes turned into slashes, lower-cased by the Unicode rules (\\?\C:\Games\X -> c:/games/x).
std::string normalize_path_text(const std::filesystem::path& path);

// Free bytes of the volume whose mount point is the longest prefix of the path's comparison form
// (the later volume of the list wins a tie). The path need not exist. "DISK_UNKNOWN" when no
// mount point matches.
Result<std::uint64_t> available_space(const std::filesystem::path& path);
// The same choice among a given list of volumes.
Result<std::uint64_t> available_space_among(const std::vector<platform::Volume>& volumes,
                                            const std::filesystem::path& path);

// Succeeds when `available` is at least `required`; otherwise
// "DISK_SPACE: necessita {required} bytes; disponivel {available}".
Status check_space(std::uint64_t available, std::uint64_t required);

// check_space on the volume of `path`; "DISK_UNKNOWN" when its volume is not known.
Status ensure_disk_space(const std::filesystem::path& path, std::uint64_t required);

}  // namespace tarvo
