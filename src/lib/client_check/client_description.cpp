/*
 * Walks a reference client's folder and turns it into a manifest of loose files and archive
 * entries, each with its size and SHA-256, and can publish the result. A first pass collects and
 * sorts the paths; a second reads each one, as an archive if DATA.INI lists it and otherwise as a
 * whole file. Each content goes to a caller's sink as soon as it is hashed, so nothing has to keep
 * the whole client in memory. Publishing supplies a sink that stores objects, then renders the
 * manifest, reads it back and writes it last. The first failure ends the run.
 */
#include "client_check/client_description.h"

#include <algorithm>
#include <utility>

#include "archive_checks/grf_failure.h"
#include "client_check/client_objects.h"
#include "client_check/client_paths.h"
#include "file_safety/atomic_write.h"
#include "file_safety/path_rules.h"
#include "grf/reader/grf_archive.h"
#include "platform/ascii_case.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/sha256.h"
#include "platform/text.h"
#include "transaction/plan/data_ini.h"

namespace tarvo {
namespace {

// A slash-separated relative path as DATA.INI may spell it with either slash.
std::string forward_slashes(std::string_view text) {
    std::string path(text);
    std::ranges::replace(path, '\\', '/');
    return path;
}

Failure about(Failure cause, std::string_view relative) {
    return with_context(std::move(cause), "arquivo " + std::string(relative));
}

// Every regular file under `folder` as relative text with "/" between its parts, except those the
// path rules protect.
Status collect_files(const std::filesystem::path& client_dir, const std::string& prefix,
                     std::vector<std::string>& files) {
    const std::filesystem::path folder = path_under(client_dir, prefix);
    auto names = platform::list_folder(folder);
    if (!names) return failed(with_context(fail_os(names.error()), "pasta " + platform::path_to_text(folder)));
    for (const std::filesystem::path& name : *names) {
        // A name without an exact text form could not be found again from the manifest, so it is
        // refused. The inexact form in `shown` serves only the failure message.
        const std::optional<std::string> text = platform::path_to_exact_text(name);
        const std::string shown = prefix + (text ? *text : platform::path_to_text(name));
        if (!text) return failed(about(fail("nome que nao e texto Unicode"), shown));
        const std::string relative = prefix + *text;
        auto checked = check_relative_path(relative, true);
        // This comes before the metadata is asked for and before the descent, so a protected
        // folder is skipped with everything under it, and a protected entry can be of any kind
        // without causing a failure.
        if (!checked && outer_code(checked.error()) == FailureCode::PathProtected) continue;
        if (!checked) return failed(about(std::move(checked).error(), relative));
        const auto metadata = platform::entry_metadata(path_under(client_dir, relative));
        if (!metadata) return failed(about(fail_os(metadata.error()), relative));
        if (metadata->kind == platform::EntryKind::directory) {
            // The prefix carries its own slash: the root is "", the folder "data" is walked with
            // "data/", and a file "a.txt" in it becomes "data/a.txt".
            if (auto inner = collect_files(client_dir, relative + "/", files); !inner) return inner;
        } else if (metadata->kind == platform::EntryKind::regular_file && !metadata->other_reparse_point) {
            files.push_back(relative);
        } else {
            return failed(about(fail("link ou entrada que nao e arquivo"), relative));
        }
    }
    return {};
}

// Works in two passes: the first checks every record's flags and name, the second inflates and
// hashes. An enciphered entry or a refused name therefore stops the archive before any of its
// contents reaches the sink.
Result<ClientArchive> describe_archive(const std::filesystem::path& path, const std::string& relative,
                                       const ClientContentSink& sink) {
    auto archive = grf::GrfArchive::open(path);
    if (!archive) return failed(about(with_context<FailureCode::ArchiveOpen>(grf_failure(archive.error())), relative));
    std::vector<std::string> names;
    for (const grf::GrfEntry& entry : archive->entries()) {
        // Records without the file flag name folders; they hold no content.
        if ((entry.flags & 0x01) == 0) continue;
        if (entry.enciphered) return failed(about(fail("entrada cifrada: " + entry.name), relative));
        if (auto checked = check_relative_path(entry.name, true); !checked)
            return failed(about(with_context(std::move(checked).error(), "entrada " + entry.name), relative));
        names.push_back(entry.name);
    }
    // Sorts by byte value, not alphabetically: "B.txt" (0x42) comes before "a.txt" (0x61).
    std::ranges::sort(names);
    ClientArchive described{relative, {}};
    for (const std::string& name : names) {
        auto content = archive->read_entry(name);
        if (!content) return failed(about(with_context(grf_failure(content.error()), "entrada " + name), relative));
        std::string sha256 = platform::sha256_hex(std::as_bytes(std::span(*content)));
        // The sink sees views of `sha256` and `*content`, valid only during the call, so it must
        // copy what it keeps. The digest is moved into the entry only afterwards. A sink's failure
        // goes up as it is, without the archive's name.
        if (auto taken = sink(sha256, *content); !taken) return std::unexpected(std::move(taken).error());
        described.entries.push_back(ClientEntry{name, content->size(), std::move(sha256)});
    }
    return described;
}

Result<ClientFile> describe_file(const std::filesystem::path& path, const std::string& relative,
                                 const ClientContentSink& sink) {
    auto content = platform::read_whole_file(path);
    if (!content) return failed(about(fail_os(content.error()), relative));
    std::string sha256 = platform::sha256_hex(*content);
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(content->data()), content->size());
    if (auto taken = sink(sha256, bytes); !taken) return std::unexpected(std::move(taken).error());
    return ClientFile{relative, content->size(), std::move(sha256)};
}

}  // namespace

Result<ClientManifest> describe_client(const std::filesystem::path& client_dir, std::uint64_t index,
                                       const ClientContentSink& sink) {
    auto data_ini = read_data_ini(client_dir);
    if (!data_ini) return failed(about(std::move(data_ini).error(), "DATA.INI"));
    // The names in DATA.INI are compared below with paths held as UTF-8 text, so other encodings
    // are refused before the list is read.
    if (!platform::is_valid_utf8(*data_ini)) return failed(fail<FailureCode::DataIniEncoding>());
    const std::vector<std::string> archives = list_grfs_in_data_ini(*data_ini);

    std::vector<std::string> files;
    if (auto collected = collect_files(client_dir, "", files); !collected)
        return std::unexpected(std::move(collected).error());
    // Sorting whole paths gives one order whatever order the folders were listed in. It is not
    // folder by folder: "data.grf" comes before "data/a.txt", because "." (0x2E) is below "/"
    // (0x2F).
    std::ranges::sort(files);

    ClientManifest manifest{index, {}, {}};
    for (const std::string& relative : files) {
        const std::filesystem::path path = path_under(client_dir, relative);
        // The files found on disk drive the match, so "Data\Custom.GRF" in DATA.INI selects
        // "data/custom.grf". A listed archive that is not in the folder adds nothing and is no
        // failure, and a GRF that DATA.INI does not list is described as a loose file.
        const bool is_archive = std::ranges::any_of(archives, [&](const std::string& name) {
            return platform::ascii_iequals(forward_slashes(name), relative);
        });
        if (is_archive) {
            auto archive = describe_archive(path, relative, sink);
            if (!archive) return std::unexpected(std::move(archive).error());
            manifest.archives.push_back(std::move(*archive));
        } else {
            auto file = describe_file(path, relative, sink);
            if (!file) return std::unexpected(std::move(file).error());
            manifest.files.push_back(std::move(*file));
        }
    }
    return manifest;
}

Result<PublishedClientManifest> publish_client_manifest(const std::filesystem::path& client_dir,
                                                        const std::filesystem::path& out_dir, std::uint64_t index) {
    std::uint64_t written = 0;
    auto manifest = describe_client(client_dir, index,
                                    [&](std::string_view sha256, std::span<const std::uint8_t> content) -> Status {
                                        auto stored = store_client_object(out_dir, sha256, content);
                                        if (!stored) return std::unexpected(std::move(stored).error());
                                        // `*stored` is true only for an object that was newly
                                        // written, so contents already in the store do not count.
                                        written += *stored ? 1 : 0;
                                        return {};
                                    });
    if (!manifest) return std::unexpected(std::move(manifest).error());
    // The players' reader has the last word: what it refuses (two names that differ only in letter
    // case, say) is never published.
    const std::string rendered = render_client_manifest(*manifest);
    if (auto readable = read_client_manifest(rendered); !readable) return std::unexpected(std::move(readable).error());
    const std::filesystem::path target = out_dir / platform::path_from_text(kClientManifestFile);
    // The manifest is written after every object it names, so a reader who finds it can find them
    // too. A failure before this point leaves any earlier manifest in place, while objects already
    // stored remain.
    if (auto saved = write_file_atomic(target, rendered); !saved) return std::unexpected(std::move(saved).error());
    return PublishedClientManifest{std::move(*manifest), written};
}

}  // namespace tarvo
