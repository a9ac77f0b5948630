/*
 * Brings the staff's own client forward by one patch in two calls. prepare_reference_client checks
 * the folder, picks its history and takes the locks; update_reference_client then uses that result
 * to run the players' patch transaction. The ReferenceClient must stay alive between the two, as
 * it carries the locks and the starting history.
 */
#include "reference_client.h"

#include <utility>

#include "driver/held_handles.h"
#include "driver/running_programs.h"
#include "game_folder.h"
#include "platform/file_system.h"
#include "product/product_names.h"
#include "run_log.h"
#include "transaction/apply_patch.h"
#include "transaction/journal/journal_file.h"

namespace tarvo::staff {

Result<ReferenceClient> prepare_reference_client(const std::filesystem::path& client_dir, const Manifest& list_before) {
    auto game_dir = validate_game_folder(client_dir, true);
    if (!game_dir) return failed(std::move(game_dir.error()));
    const std::filesystem::path repair_dir = *game_dir / product::kRepairFolder;
    auto unfinished = load_journal(repair_dir);
    if (!unfinished) return failed(std::move(unfinished.error()));
    // A journal found here belongs to an earlier transaction that did not finish, and a new patch
    // must not start on top of it.
    if (*unfinished) return failed(fail("ha uma transacao inacabada; rode o programa dos jogadores nele antes"));
    if (auto closed = check_programs_closed(*game_dir); !closed) return failed(std::move(closed.error()));
    auto history = select_history(*game_dir, list_before, std::nullopt);
    if (!history) return failed(std::move(history.error()));
    auto newest = last_entry(list_before);
    if (!newest) return failed(std::move(newest.error()));
    // Only the new patch will be applied. With the list at 41 and the client at 40, applying 42
    // would skip 41.
    if (history->index != newest->index)
        return failed(fail("o historico esta no indice " + std::to_string(history->index) + " e a lista no " +
                           std::to_string(newest->index) + "; o cliente de referencia precisa estar no ultimo patch"));
    // Reached only after the checks above have passed; the update later uses this folder as the
    // transaction's working folder.
    if (auto created = platform::create_folders(repair_dir); !created)
        return failed(with_context(created.error(), std::string(product::kRepairFolder)));
    auto locks = acquire_locks(*game_dir);
    if (!locks) return failed(std::move(locks.error()));
    return ReferenceClient{std::move(*game_dir), std::move(*history), std::move(*locks)};
}

Status update_reference_client(const ReferenceClient& client, const std::filesystem::path& archive,
                               const ManifestEntry& entry, const std::string& legacy_1135_sha256) {
    auto log = open_run_log(client.game_dir);
    if (!log) return failed(std::move(log.error()));
    HeldHandles held;
    const TransactionContext context{GameFolder{client.game_dir},
                                     WorkingFolder{client.game_dir / product::kRepairFolder}, *log, held};
    // The transaction starts from the history files and index chosen during preparation, and does
    // not select them again.
    const PatchTransaction patch{
        archive, entry.index, {client.history.files, client.history.index}, legacy_1135_sha256};
    return apply_patch(context, patch);
}

}  // namespace tarvo::staff
