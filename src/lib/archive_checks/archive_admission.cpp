/*
 * Decides whether a patch archive may be used, and under which limits. open_patch_archive measures
 * the file, picks the limits for its index and digest, and hands back a PatchArchive that carries
 * those limits along with the entries to apply. Names are checked one at a time, and
 * duplicate_entry_key gives the key by which clashing names show. validate_patch_archive comes
 * last, on the same PatchArchive, and leaves the archive's digest in the event log. The first
 * failure met ends the call and is returned.
 */
#include "archive_checks/archive_admission.h"

#include <string>
#include <utility>

#include "archive_checks/grf_failure.h"
#include "archive_checks/integrity_list.h"
#include "file_safety/file_hash.h"
#include "file_safety/link_check.h"
#include "file_safety/path_rules.h"
#include "platform/file_system.h"
#include "platform/text_case.h"

namespace tarvo {
namespace {

// Plain char may be signed, so without the cast bytes from 0x80 up would compare as negative and
// pass as ASCII.
bool is_ascii(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

struct EntryLimits {
    std::uint64_t entry_limit = kEntryLimit;
    bool legacy_names_allowed = false;
};

// The index is compared first, so the extra hash is paid for index 1135 alone. A digest that
// differs is no failure: the archive goes on under the ordinary limits. One that cannot be
// computed refuses the archive.
Result<EntryLimits> entry_limits_for(const std::filesystem::path& archive_path, std::uint64_t index,
                                     std::string_view legacy_sha256, EventLog& log) {
    if (index != kLegacyArchiveIndex) return EntryLimits{};
    auto digest = sha256_file(archive_path);
    if (!digest) return failed(std::move(digest.error()));
    if (*digest != legacy_sha256) return EntryLimits{};
    // Logged before the wider limits are granted: if the event cannot be written, the archive is
    // refused.
    auto logged = log_event(log, "verified_legacy_compatibility",
                            {{"entry_limit", kLegacyEntryLimit},
                             {"filename_encoding", "Windows-1252 reversible legacy bytes; no CP949 conversion"},
                             {"index", kLegacyArchiveIndex}});
    if (!logged) return failed(std::move(logged.error()));
    return EntryLimits{kLegacyEntryLimit, true};
}

}  // namespace

Result<PatchArchive> open_patch_archive(const std::filesystem::path& repair_dir,
                                        const std::filesystem::path& archive_path, std::uint64_t index,
                                        std::string_view legacy_sha256, EventLog& log) {
    if (auto checked = ensure_no_links(repair_dir); !checked) return failed(std::move(checked.error()));
    if (auto checked = ensure_no_links(archive_path); !checked) return failed(std::move(checked.error()));
    const auto metadata = platform::entry_metadata(archive_path);
    if (!metadata) return failed(fail_os(metadata.error()));
    // The size is checked before the file is hashed or opened, so an oversized file costs no full
    // read.
    if (metadata->size > kArchiveFileLimit) return failed(fail<FailureCode::ArchiveFileLimit>());

    auto limits = entry_limits_for(archive_path, index, legacy_sha256, log);
    if (!limits) return failed(std::move(limits.error()));

    auto archive = grf::ThorArchive::open(archive_path);
    if (!archive) return failed(with_context<FailureCode::ArchiveOpen>(grf_failure(archive.error())));
    if (archive->entries().size() > kArchiveCountLimit) return failed(fail<FailureCode::ArchiveCountLimit>());

    // The sum cannot wrap: at most 100000 entries of at most 536870912 bytes each come to about
    // 5.4e13, far within 64 bits. Removals and the integrity list count towards it too.
    std::uint64_t all_entries_bytes = 0;
    for (const auto& [name, entry] : archive->entries()) {
        if (entry.decompressed_size > limits->entry_limit || entry.compressed_size > limits->entry_limit)
            return failed(fail<FailureCode::ArchiveEntryLimit>(name));
        all_entries_bytes += entry.decompressed_size;
    }
    if (all_entries_bytes > kExpandedLimit) return failed(fail<FailureCode::ArchiveExpandedLimit>());

    // The entries are walked again through patch.archive, because `archive` has been moved from.
    PatchArchive patch{std::move(*archive), limits->entry_limit, limits->legacy_names_allowed, {}, 0};
    for (const auto& [name, entry] : patch.archive.entries()) {
        if (name == kIntegrityListName) continue;
        patch.entries.push_back(entry);
        patch.expanded_bytes += entry.decompressed_size;
    }
    // A part of a sum already within the limit: no second check is needed.
    return patch;
}

Status check_entry_name(const std::filesystem::path& game_dir, std::string_view name, bool grf_merging,
                        bool legacy_names_allowed) {
    if (auto resolved = resolve_patch_path(game_dir, name, true); !resolved)
        return failed(with_context<FailureCode::ArchiveDestination>(std::move(resolved.error()), name));
    if (!grf_merging && !is_ascii(name) && !legacy_names_allowed)
        return failed(fail<FailureCode::LooseEncodingUnsupported>());
    return {};
}

// With both steps, "data\Item.txt" and "data/item.TXT" give the same key, "data/item.txt".
std::string duplicate_entry_key(std::string_view name) {
    std::string key(name);
    for (char& c : key)
        if (c == '\\') c = '/';
    return platform::lowercase_text(key);
}

Status validate_patch_archive(PatchArchive& patch, const std::filesystem::path& archive_path, std::uint64_t index,
                              EventLog& log) {
    // An archive without the list goes straight to the digest.
    if (patch.archive.get_entry(kIntegrityListName) != nullptr) {
        const auto outcome = verify_integrity_list(patch.archive);
        if (!outcome) return failed(with_context<FailureCode::ArchiveIntegrity>(grf_failure(outcome.error())));
        if (*outcome == IntegrityOutcome::IntegrityMismatch) return failed(fail<FailureCode::ArchiveCrcMismatch>());
    }
    // Hashed again, the legacy archive too: the digest logged is that of the file as validated.
    auto digest = sha256_file(archive_path);
    if (!digest) return failed(std::move(digest.error()));
    // The log's own status is the result, so a failed write fails the validation.
    return log_event(log, "archive_validated",
                     {{"entries", patch.entries.size()},
                      {"expanded_bytes", patch.expanded_bytes},
                      {"grf_merging", patch.archive.use_grf_merging()},
                      {"index", index},
                      {"sha256", *digest}});
}

}  // namespace tarvo
