#pragma once
// The bytes a resumable download has kept: the part file "<name>.part" beside the destination and
// its sidecar "<name>.part.json" (part_sidecar.h). Both stay when a download ends without its file
// (a failure, a cancel, a killed run), so that the next run for the same URL continues from them.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "failures/failure.h"
#include "server/part_sidecar.h"

namespace tarvo {

inline constexpr std::string_view kPartSuffix = ".part";
inline constexpr std::string_view kPartSidecarSuffix = ".part.json";

std::filesystem::path part_path(const std::filesystem::path& destination);
std::filesystem::path part_sidecar_path(const std::filesystem::path& destination);

// What an earlier run left to continue from: the sidecar and the size of the part file.
struct KeptPart {
    PartSidecar sidecar;
    std::uint64_t size;
};

// The part of `destination` that an earlier run kept for `url`, when everything about it checks:
// the sidecar reads strictly and names this URL, the part file is a regular file (no link, no
// folder, no link above it) no longer than the announced length and no shorter than the bytes the
// sidecar says were flushed. Anything else is nothing, and both files are removed, so that the
// download starts over. Nothing is trusted beyond its form: the bytes are proven by the digest of
// the whole file at the end.
std::optional<KeptPart> find_kept_part(const std::filesystem::path& destination, const std::string& url);

// Writes the sidecar durably (a temporary file renamed over it).
Status save_part_sidecar(const std::filesystem::path& destination, const PartSidecar& sidecar);

// Removes the part file and its sidecar, when present; a file that cannot be removed stays, and
// the next run checks it again.
void remove_part(const std::filesystem::path& destination);

// Removes every part file and sidecar of the downloads folder, once no download is left to continue
// from them; errors are ignored.
void remove_part_files(const std::filesystem::path& downloads_folder);

}  // namespace tarvo
