/*
 * Gives the final verdict on an archive that was already planned: its own integrity list first,
 * then a fresh digest of the file, then the log record. The record comes last, so
 * "archive_validated" is never written for an archive that failed a check.
 */
#include "transaction/plan_validation.h"

#include <string>
#include <utility>

#include "archive_checks/grf_failure.h"
#include "archive_checks/integrity_list.h"
#include "file_safety/file_hash.h"

namespace tarvo {

Status validate_patch_archive(PatchArchive& patch, const std::filesystem::path& archive_path, std::uint64_t index,
                              EventLog& log) {
    // The list is optional; an archive without one goes straight to the hashing.
    if (patch.archive.get_entry(kIntegrityListName) != nullptr) {
        const auto outcome = verify_integrity_list(patch.archive);
        if (!outcome) return failed(with_context<FailureCode::ArchiveIntegrity>(grf_failure(outcome.error())));
        // Reached only when the check itself could run: an error above means there was no verdict,
        // this one means the verdict was bad.
        if (*outcome == IntegrityOutcome::IntegrityMismatch) return failed(fail<FailureCode::ArchiveCrcMismatch>());
    }
    // Hashed again, the legacy archive too: the digest logged is that of the file as validated.
    auto digest = sha256_file(archive_path);
    if (!digest) return failed(std::move(digest.error()));
    return log_event(log, "archive_validated",
                     {{"entries", patch.entries.size()},
                      {"expanded_bytes", patch.expanded_bytes},
                      {"grf_merging", patch.archive.use_grf_merging()},
                      {"index", index},
                      {"sha256", *digest}});
}

}  // namespace tarvo
