#pragma once
// The stages of a run that change the game folder: the recovery of an interrupted transaction,
// the end of a recover-only run, the confirmation, the apply loop, the final history check and
// the closing of a repair.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "driver/held_handles.h"
#include "event_log/event_log.h"
#include "failures/failure.h"
#include "release/release_file.h"
#include "server/http_client.h"
#include "server/manifest.h"
#include "transaction/transaction_context.h"

namespace tarvo {

// Rolls back a transaction that an earlier run left "applying" ("RECOVERY_BEFORE_UPDATE" over
// the recovery's failure), or does nothing.
Status recover_before_update(const TransactionContext& context);

// The end of a recover-only run: its message and "recovery_only_complete".
Status finish_recover_only(EventLog& log);

// Asks for "ATUALIZAR" unless `yes`; any other answer fails with "CANCELED: ...".
Status confirm_update(bool yes);

// What the apply loop works with.
struct PendingUpdate {
    std::filesystem::path downloads_dir;
    std::string patch_base_url;
    std::string legacy_1135_sha256;
    // As they stand before the first pending patch.
    TrustedHistories histories;
    std::vector<ManifestEntry> pending;
    // The signed release the list agreed with, in a build with a release key: each archive must
    // then be exactly what it signs.
    std::optional<Release> release;
};

// Downloads and applies each pending patch in list order, each as its own transaction; the
// first failure ends the loop ("PATCH_DOWNLOAD: {name}", "PATCH_APPLY: {name}", a running client).
Status apply_pending_patches(const TransactionContext& context, const PendingUpdate& update, HttpClient& client);

// The history, read again with the run's explicit selection, must now stand at the list's last
// index ("MANIFEST_LAST", "FINAL_HISTORY_MISMATCH"); returns that index.
Result<std::uint64_t> check_final_history(const std::filesystem::path& game_dir, const Manifest& manifest,
                                          const std::optional<std::string>& selection);

// "repair_complete" and the closing message of a repair.
Status close_repair(EventLog& log, std::uint64_t last_patch_index, std::uint64_t patches_applied);

}  // namespace tarvo
