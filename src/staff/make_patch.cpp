/*
 * Turns a source folder and an optional removal list into one patch archive. The contents are
 * gathered and checked first, then written to a temporary file in the output's folder, flushed,
 * read back against the same contents, and only then given the requested name. A failure at one
 * step ends the run with that step's message, so the output name is written by the last step
 * alone. The checks work in a scratch folder, with one subfolder for the rules before writing and
 * another for the read-back.
 */
#include "make_patch.h"

#include <algorithm>
#include <utility>

#include "archive_checks/grf_failure.h"
#include "file_safety/link_check.h"
#include "file_safety/temp_dir.h"
#include "file_safety/temp_file.h"
#include "grf/builder/thor_writer.h"
#include "patch_contents.h"
#include "patch_readback.h"
#include "platform/environment.h"
#include "platform/file_system.h"
#include "platform/text.h"
#include "removal_list.h"

namespace tarvo::staff {
namespace {

Result<PatchContents> gather_contents(const MakePatchRequest& request) {
    auto files = list_source_files(request.source_dir);
    if (!files) return failed(std::move(files.error()));
    PatchContents contents{std::move(*files), {}, request.into};
    if (request.removal_list) {
        // A list that cannot be read ends the run here; without a list, removals stays empty and
        // the patch only adds or replaces files.
        auto removals = read_removal_list(*request.removal_list);
        if (!removals) return failed(std::move(removals.error()));
        contents.removals = std::move(*removals);
    }
    return contents;
}

// The folder the archive is written in, which must not lie inside the source folder: the next
// patch made from that folder would carry this one.
Result<std::filesystem::path> output_folder(const MakePatchRequest& request) {
    if (auto no_links = ensure_no_links(request.output); !no_links) return failed(std::move(no_links.error()));
    std::filesystem::path folder = platform::parent_folder(request.output).value_or(std::filesystem::path{});
    // An output without a folder part, such as a bare "a.thor", is taken to lie in the current
    // folder.
    if (folder.empty()) folder = ".";
    auto canonical_folder = platform::canonical_path(folder);
    if (!canonical_folder)
        return failed(with_context(canonical_folder.error(), "pasta de saida " + platform::path_to_text(folder)));
    auto canonical_source = platform::canonical_path(request.source_dir);
    if (!canonical_source)
        return failed(
            with_context(canonical_source.error(), "pasta de origem " + platform::path_to_text(request.source_dir)));
    // Both paths are canonical and are compared component by component. Reaching the end of the
    // source means the output folder is the source or lies below it: /w/src against /w/src/out is
    // refused, while /w/src against /w/src2 passes because "src" and "src2" differ as whole
    // components.
    const auto [source_end, folder_end] = std::ranges::mismatch(*canonical_source, *canonical_folder);
    if (source_end == canonical_source->end())
        return failed(
            fail("o patch nao pode ser gravado dentro da pasta de origem: " + platform::path_to_text(request.output)));
    return std::move(*canonical_folder);
}

grf::ThorPatch thor_patch_of(const PatchContents& contents) {
    // Without a target the merging flag is false and the target name is empty. Files come first
    // and removals after them, and a removal is a change without a source path.
    grf::ThorPatch patch{contents.target_grf.has_value(), contents.target_grf.value_or(""), {}};
    for (const SourceFile& file : contents.files) patch.changes.push_back({file.name, file.path});
    for (const std::string& removal : contents.removals) patch.changes.push_back({removal, std::nullopt});
    return patch;
}

Status write_archive(const std::filesystem::path& path, const grf::ThorPatch& patch, std::optional<unsigned> workers) {
    auto written = grf::write_thor_archive(path, patch, workers.value_or(grf::compression_workers()));
    if (written) return {};
    Failure failure = grf_failure(written.error().error);
    // The writer reports the change it failed on as an index into patch.changes, so it must be
    // looked up in the same patch that was written. A failure tied to no single change carries
    // only the general message.
    if (written.error().change) failure = with_context(std::move(failure), patch.changes[*written.error().change].name);
    return failed(with_context(std::move(failure), "nao foi possivel gravar o patch"));
}

}  // namespace

Result<MadePatch> make_patch(const MakePatchRequest& request) {
    auto contents = gather_contents(request);
    if (!contents) return failed(std::move(contents.error()));
    auto folder = output_folder(request);
    if (!folder) return failed(std::move(folder.error()));

    const auto temporary = platform::temporary_folder();
    if (!temporary) return failed(fail_os(temporary.error()));
    auto scratch = TempDir::create_in(*temporary, "tarvo-staff-");
    if (!scratch) return failed(std::move(scratch.error()));
    const std::filesystem::path stand_in = scratch->path() / "before";
    if (auto created = platform::create_folder(stand_in); !created) return failed(fail_os(created.error()));
    // This runs before the archive is created, so a refused name or size costs no compression.
    if (auto checked = check_patch_contents(stand_in, *contents); !checked) return failed(std::move(checked.error()));

    // Creating the temporary beside the output keeps both on one volume, so giving it the final
    // name needs no copy across volumes.
    auto archive = TempFile::create_in(*folder);
    if (!archive) return failed(std::move(archive.error()));
    const grf::ThorPatch patch = thor_patch_of(*contents);
    if (auto written = write_archive(archive->path(), patch, request.workers); !written)
        return failed(std::move(written.error()));
    // A write error that appears only on flushing must surface here, while the requested name is
    // still untouched.
    if (auto flushed = archive->flush(); !flushed)
        return failed(with_context(flushed.error(), "nao foi possivel gravar o patch"));
    const std::filesystem::path read_back_dir = scratch->path() / "after";
    if (auto created = platform::create_folder(read_back_dir); !created) return failed(fail_os(created.error()));
    auto notes = read_back_patch(read_back_dir, archive->path(), *contents);
    if (!notes)
        return failed(with_context(std::move(notes.error()), "o patch gravado foi recusado ao ser lido de volta"));
    // The size is taken now because the next step moves the archive away.
    auto size = archive->file().size();
    if (!size) return failed(fail_os(size.error()));

    auto persisted = persist(std::move(*archive), request.output);
    if (!persisted)
        return failed(
            with_context(persisted.error().error, "nao foi possivel gravar " + platform::path_to_text(request.output)));
    return MadePatch{contents->files.size(), contents->removals.size(), *size, std::move(*notes)};
}

}  // namespace tarvo::staff
