#pragma once
// Valid patch archives for tests, fuzz seeds and benchmarks, written by the archive library's own
// writer (with its integrity list), as the staff's release tool writes them. Deliberately broken
// or hand-shaped archives come from thor_writer.h instead.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "grf/common/bytes.h"

namespace grf::test {

struct PatchFile {
    // Text, stored as its Windows-1252 bytes.
    std::string name;
    // None: a removal entry.
    std::optional<Bytes> content;
};

struct PatchSpec {
    std::vector<PatchFile> files;
    // A merging patch into `target_grf`; a loose-files patch when false.
    bool use_grf_merging = false;
    std::string target_grf;
};

PatchFile patch_file(std::string name, std::string_view content);
PatchFile patch_removal(std::string name);

// The archive's bytes; throws std::runtime_error when the writer refuses the description.
Bytes build_patch(const PatchSpec& description);
// Writes the archive to `path` (replacing any file there).
void write_patch(const std::filesystem::path& path, const PatchSpec& description);

}  // namespace grf::test
