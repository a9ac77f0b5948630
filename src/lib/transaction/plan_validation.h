#pragma once
// The last checks of a planned patch: the archive's own CRC-32 list, then the record that the
// archive was validated.

#include <cstdint>
#include <filesystem>

#include "event_log/event_log.h"
#include "failures/failure.h"
#include "transaction/plan_archive.h"

namespace tarvo {

// Runs the integrity list when the archive has one ("ARCHIVE_INTEGRITY" when the list cannot be
// read, "ARCHIVE_CRC_MISMATCH" when it does not match), then writes "archive_validated".
Status validate_patch_archive(PatchArchive& patch, const std::filesystem::path& archive_path, std::uint64_t index,
                              EventLog& log);

}  // namespace tarvo
