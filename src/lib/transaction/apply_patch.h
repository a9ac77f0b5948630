#pragma once
// One downloaded patch applied to the game folder as one transaction: validated, planned, staged
// and backed up inside its own transaction folder, then committed with a journal that lets any
// interruption be rolled back. Nothing in the game folder changes before the journal is saved.

#include <cstdint>
#include <filesystem>
#include <string>

#include "failures/failure.h"
#include "transaction/transaction_context.h"

namespace tarvo {

struct PatchTransaction {
    // The downloaded THOR archive.
    std::filesystem::path archive_path;
    // The patch's index in the official list: the index the history files will hold.
    std::uint64_t index = 0;
    TrustedHistories histories;
    // SHA-256 of the one archive (index 1135) trusted with larger entries and legacy names.
    std::string legacy_1135_sha256;
};

// Applies the patch or fails. A failure before the commit leaves the game folder, the history
// files and "active.json" untouched and no transaction folder behind; a failed commit is rolled
// back ("PATCH_ROLLED_BACK: ..." or, when that fails too, "ROLLBACK_INCOMPLETE: ...").
// Handles of published executables are added to the context's.
Status apply_patch(const TransactionContext& context, const PatchTransaction& patch);

}  // namespace tarvo
