/*
 * Turns a patch description into archive bytes by way of the disk: `build_patch` writes the
 * contents to a scratch folder, hands their paths to `write_thor_archive` and reads the result
 * back.
 */
#include "support/archives/patch_writer.h"

#include <fstream>
#include <stdexcept>

#include "grf/builder/thor_writer.h"
#include "support/archives/scratch_folder.h"
#include "support/archives/thor_writer.h"

namespace grf::test {
namespace {

// A file that cannot be opened reads as empty, without an error.
Bytes read_bytes(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(stream), {});
}

}  // namespace

PatchFile patch_file(std::string name, std::string_view content) { return {std::move(name), bytes_of(content)}; }

PatchFile patch_removal(std::string name) { return {std::move(name), std::nullopt}; }

Bytes build_patch(const PatchSpec& description) {
    const ScratchFolder sources;
    ThorPatch patch{description.use_grf_merging, description.target_grf, {}};
    for (std::size_t i = 0; i < description.files.size(); ++i) {
        const PatchFile& file = description.files[i];
        std::optional<std::filesystem::path> source;
        if (file.content) {
            // Sources are named by index, so entry names that repeat or contain separators cannot
            // clash on disk or with `patch.thor`. Empty content still gets a file; only a missing
            // `content` leaves the path unset, marking a removal.
            source = sources / std::to_string(i);
            write_bytes(*source, *file.content);
        }
        patch.changes.push_back({file.name, source});
    }
    const std::filesystem::path output = sources / "patch.thor";
    write_bytes(output, {});
    if (auto written = write_thor_archive(output, patch); !written)
        throw std::runtime_error("the patch writer refused a test patch: " + written.error().error.text());
    // The bytes are read before `sources` is destroyed, which deletes the folder.
    return read_bytes(output);
}

void write_patch(const std::filesystem::path& path, const PatchSpec& description) {
    write_bytes(path, build_patch(description));
}

}  // namespace grf::test
