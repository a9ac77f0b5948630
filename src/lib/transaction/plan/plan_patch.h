#pragma once
// Stages C to G of a patch transaction up to the staging: the archive is opened and held to every
// limit, each entry is planned and extracted into the payload folder of a new transaction folder,
// the integrity list is checked and, for a merging patch, the target GRF is found. Nothing outside
// the working folder is written, so the same planning serves a check of a patch against a client.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "archive_checks/archive_admission.h"
#include "event_log/event_log.h"
#include "failures/failure.h"
#include "transaction/plan/plan_files.h"
#include "transaction/plan/plan_grf_target.h"
#include "transaction/transaction_context.h"
#include "transaction/transaction_dir.h"

namespace tarvo {

struct PlannedPatch {
    PatchArchive archive;
    // Deleted with its content when dropped, unless the commit keeps it.
    TransactionFolder transaction;
    PatchPlan plan;
    // The archive every entry goes into, for a merging patch only.
    std::optional<GrfTarget> grf_target;
};

// `working` holds the transaction folder; `game` is only read.
Result<PlannedPatch> plan_patch(const GameFolder& game, const WorkingFolder& working,
                                const std::filesystem::path& archive_path, std::uint64_t index,
                                const std::string& legacy_1135_sha256, EventLog& log);

}  // namespace tarvo
