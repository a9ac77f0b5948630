#pragma once
// One downloaded patch applied to the game folder as one transaction: validated, planned, staged
// and backed up inside its own transaction folder, then committed with a journal that lets any
// interruption be rolled back. Nothing in the game folder changes before the journal is saved.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/held_handles.h"
#include "event_log/event_log.h"
#include "failures/failure.h"

namespace tarvo {

struct PatchTransaction {
    // The canonical game folder and its working folder ".tarvo-repair".
    std::filesystem::path game_dir;
    std::filesystem::path repair_dir;
    // The downloaded THOR archive.
    std::filesystem::path archive_path;
    // The patch's index in the official list: the index the history files will hold.
    std::uint64_t index = 0;
    // The trusted history files, in the history selection's order.
    std::vector<std::string> history_names;
    // The index those history files hold now.
    std::uint64_t expected_index = 0;
    // SHA-256 of the one archive (index 1135) trusted with larger entries and legacy names.
    std::string legacy_1135_sha256;
};

// Applies the patch or fails. A failure before the commit leaves the game folder, the history
// files and "active.json" untouched and no transaction folder behind; a failed commit is rolled
// back ("PATCH_ROLLED_BACK: ..." or, when that fails too, "ROLLBACK_INCOMPLETE: ...").
// Handles of published executables are added to `held`.
Status apply_patch(const PatchTransaction& patch, EventLog& log, HeldHandles& held);

}  // namespace tarvo
