#pragma once
// The plan of a patch: which files of the game folder it writes or removes, with the new content
// of each extracted into the transaction folder's "payload" folder.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive_checks/archive_admission.h"
#include "event_log/event_log.h"
#include "failures/failure.h"

namespace tarvo {

struct PlannedFile {
    // The entry's decoded name: a path relative to the game folder, or inside the target GRF.
    std::string relative;
    // The payload file with the new content; none for a removal.
    std::optional<std::filesystem::path> payload;
    // SHA-256 of the entry's content, taken in memory as it was extracted, before it was written:
    // every later copy of it is proven against this digest. Present exactly when `payload` is.
    std::optional<std::string> sha256;
};

struct PatchPlan {
    std::vector<PlannedFile> files;
};

// True for the DATA.INI entry of a loose-files patch: the one entry that may only carry the content
// the game already has, and that is never planned.
bool is_protected_data_ini_entry(const grf::ThorArchive& archive, const grf::ThorEntry& entry);

// Checks the free space, creates "payload", "stage" and "backup" in `transaction_dir` and plans
// every entry: duplicate names, DATA.INI (which a loose-files patch may only carry unchanged),
// the path rules and, for loose files, plain ASCII names unless the archive is the verified
// legacy one. Each delivered entry is extracted into "payload/<k>". Nothing outside the
// transaction folder is written.
Result<PatchPlan> plan_patch_files(const std::filesystem::path& game_dir, const std::filesystem::path& transaction_dir,
                                   PatchArchive& patch, std::uint64_t index, EventLog& log);

}  // namespace tarvo
