#pragma once
// The plan of a patch: which files of the game folder it writes or removes, with the new content
// of each extracted into the transaction folder's "payload" folder.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "event_log/event_log.h"
#include "failures/failure.h"
#include "transaction/plan_archive.h"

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

// The rules every entry name of a patch is held to, whatever its content: the path rules with the
// protected names ("ARCHIVE_DESTINATION: {name}" over the path failure) and, for a loose-files
// patch, a plain ASCII name unless legacy names are allowed ("LOOSE_ENCODING_UNSUPPORTED: ...").
// `game_dir` is only read.
Status check_entry_name(const std::filesystem::path& game_dir, std::string_view name, bool grf_merging,
                        bool legacy_names_allowed);

// The form in which two entry names that would land on the same file compare equal
// ("ARCHIVE_DUPLICATE_PATH").
std::string duplicate_entry_key(std::string_view name);

// Checks the free space, creates "payload", "stage" and "backup" in `transaction_dir` and plans
// every entry: duplicate names, DATA.INI (which a loose-files patch may only carry unchanged),
// the path rules and, for loose files, plain ASCII names unless the archive is the verified
// legacy one. Each delivered entry is extracted into "payload/<k>". Nothing outside the
// transaction folder is written.
Result<PatchPlan> plan_patch_files(const std::filesystem::path& game_dir, const std::filesystem::path& transaction_dir,
                                   PatchArchive& patch, std::uint64_t index, EventLog& log);

}  // namespace tarvo
