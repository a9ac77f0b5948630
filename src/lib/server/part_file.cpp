/*
 * Locates, records and discards what an unfinished download leaves beside its destination. A
 * lookup reads the sidecar first and only then measures the part file against the numbers in it; a
 * pair that fails a check goes to removal, so the caller either gets two files that agree or
 * begins from nothing. Both paths are derived from the destination alone, and the files on disk
 * are the only state shared between calls.
 */
#include "server/part_file.h"

#include "file_safety/atomic_write.h"
#include "file_safety/link_check.h"
#include "platform/file.h"
#include "platform/file_system.h"

namespace tarvo {
namespace {

// Appends to the complete file name and keeps its extension: "a.thor" with ".part" becomes
// "a.thor.part".
std::filesystem::path with_suffix(const std::filesystem::path& destination, std::string_view suffix) {
    std::filesystem::path path = destination;
    path += std::string(suffix);
    return path;
}

// A regular file itself, not a link, a folder or a reparse point, with no link above it.
std::optional<std::uint64_t> regular_file_size(const std::filesystem::path& path) {
    if (!ensure_no_links(path)) return std::nullopt;
    const auto metadata = platform::entry_metadata(path);
    if (!metadata || metadata->kind != platform::EntryKind::regular_file || metadata->other_reparse_point)
        return std::nullopt;
    return metadata->size;
}

std::optional<KeptPart> checked_part(const std::filesystem::path& destination, const std::string& url) {
    const std::filesystem::path sidecar_file = part_sidecar_path(destination);
    if (!regular_file_size(sidecar_file)) return std::nullopt;
    const auto bytes = platform::read_whole_file_up_to(sidecar_file, kMaxPartSidecarBytes);
    // The read result and the optional inside it are tested separately, because `**bytes` below
    // dereferences both.
    if (!bytes || !*bytes) return std::nullopt;
    auto sidecar = decode_part_sidecar(**bytes);
    if (!sidecar || sidecar->url != url) return std::nullopt;
    const std::optional<std::uint64_t> size = regular_file_size(part_path(destination));
    // With a length of 1000 and 600 bytes flushed, a part of 600 to 1000 bytes is accepted. At 599
    // flushed data has gone missing, and at 1001 the file is longer than the download can be.
    if (!size || *size > sidecar->length || *size < sidecar->bytes) return std::nullopt;
    return KeptPart{std::move(*sidecar), *size};
}

}  // namespace

std::filesystem::path part_path(const std::filesystem::path& destination) {
    return with_suffix(destination, kPartSuffix);
}

std::filesystem::path part_sidecar_path(const std::filesystem::path& destination) {
    return with_suffix(destination, kPartSidecarSuffix);
}

std::optional<KeptPart> find_kept_part(const std::filesystem::path& destination, const std::string& url) {
    std::optional<KeptPart> kept = checked_part(destination, url);
    // A lookup can delete: a sidecar that is intact but names another URL also ends here, so `url`
    // must be the one the download will really use.
    if (!kept) remove_part(destination);
    return kept;
}

Status save_part_sidecar(const std::filesystem::path& destination, const PartSidecar& sidecar) {
    auto written = write_file_atomic(part_sidecar_path(destination), encode_part_sidecar(sidecar));
    if (!written) return failed(std::move(written.error()));
    return {};
}

void remove_part(const std::filesystem::path& destination) {
    // A link in place of either is removed as a link; nothing it points to is touched.
    (void)platform::delete_file(part_path(destination));
    (void)platform::delete_file(part_sidecar_path(destination));
}

void remove_part_files(const std::filesystem::path& downloads_folder) {
    const auto entries = platform::list_folder(downloads_folder);
    if (!entries) return;
    for (const std::filesystem::path& entry : *entries) {
        const std::string name = entry.filename().string();
        // Both endings are needed, since "a.part.json" does not end in ".part". The match is by
        // name alone; no sidecar is read here.
        if (name.ends_with(kPartSuffix) || name.ends_with(kPartSidecarSuffix))
            (void)platform::delete_file(downloads_folder / name);
    }
}

}  // namespace tarvo
