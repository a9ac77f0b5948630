#include "run_repair.h"

#include <string_view>

#include "client_repair_stage.h"
#include "client_verify_stage.h"
#include "driver/environment_report.h"
#include "driver/shut_out.h"
#include "game_folder.h"
#include "history/history_step.h"
#include "platform/console.h"
#include "platform/text.h"
#include "product/product_names.h"
#include "recovery_check.h"
#include "release/release_stage.h"
#include "repair_stages.h"
#include "run_folders.h"
#include "server/part_file.h"
#include "server/patch_list_stage.h"

namespace tarvo {
namespace {

// A console that cannot be written to has no one left to tell; the event log keeps the record.
void print(std::string_view text) { static_cast<void>(platform::write_standard_output(text)); }

// Stage 5: repair and recover-only runs roll back an interrupted transaction; diagnose mode only
// refuses to go on while one is pending.
Status settle_interrupted_transaction(const RunOptions& options, const TransactionContext& context) {
    if (options.diagnose) return refuse_pending_recovery(context.working.path());
    return recover_before_update(context);
}

Status finish_diagnosis(EventLog& log, std::size_t pending) {
    print("Diagnostico concluido. Nenhum arquivo do jogo ou historico alterado.\n");
    return log_event(log, "diagnosis_complete", {{"pending", pending}});
}

Status report_nothing_pending(EventLog& log) {
    print("Nao ha patches pendentes no historico. Isso nao comprova a integridade de todos os arquivos antigos.\n");
    return log_event(log, "no_pending", {{"complete_client_integrity_verified", false}});
}

}  // namespace

Status run_repair(const RunOptions& options, const std::filesystem::path& game_dir, EventLog& log,
                  const RunSettings& settings) {
    auto folders = prepare_run_folders(game_dir, options.diagnose);
    if (!folders) return failed(std::move(folders.error()));

    const std::string_view mode = run_mode_name(options.diagnose, options.recover_only);
    if (Status reported = report_environment(folders->game_dir, settings.patch_base_url, mode, log); !reported)
        return reported;
    // Held until the run returns, so that the closing pause holds nothing but the log.
    auto shut_out = shut_out_programs(folders->game_dir);
    if (!shut_out) return failed(std::move(shut_out.error()));

    print("Pasta do jogo: " + platform::path_to_text(folders->game_dir) + "\n");
    print("Log: " + platform::path_to_text(log.path()) + "\n");

    const TransactionContext transaction{GameFolder{folders->game_dir}, WorkingFolder{folders->repair_dir}, log,
                                         shut_out->held};
    if (Status settled = settle_interrupted_transaction(options, transaction); !settled) return settled;
    if (!holds_regular_file(folders->game_dir, product::kClientExecutable))
        return failed(fail<FailureCode::GameExeMissingAfterRecovery>());
    if (options.recover_only) return finish_recover_only(log);

    auto patch_server = fetch_official_patch_list(settings.patch_base_url, folders->repair_dir, log);
    if (!patch_server) return failed(std::move(patch_server.error()));
    std::optional<Release> release;
    if (settings.release_public_key) {
        auto verified = fetch_signed_release(patch_server->client, settings.patch_base_url, folders->repair_dir,
                                             *settings.release_public_key, patch_server->manifest, log);
        if (!verified) return failed(std::move(verified.error()));
        release = std::move(*verified);
    }

    auto history = resolve_history(folders->game_dir, patch_server->manifest, options.history,
                                   !options.yes && !options.diagnose, log);
    if (!history) return failed(std::move(history.error()));

    const auto verify_request = [&](std::uint64_t client_index) {
        return ClientVerifyRequest{folders->game_dir, folders->repair_dir, settings.patch_base_url, client_index,
                                   release};
    };
    // After the pending patches, a damaged client is repaired; the history files stay as they are.
    const auto verify_and_repair = [&](std::uint64_t client_index) {
        return verify_and_repair_client(transaction, verify_request(client_index),
                                        {options.yes, folders->downloads_dir, history->choice.files},
                                        patch_server->client);
    };
    if (options.diagnose) {
        if (options.verify) {
            if (Status verified = verify_client(verify_request(history->choice.index), patch_server->client, log);
                !verified)
                return verified;
        }
        return finish_diagnosis(log, history->pending.size());
    }
    if (history->pending.empty()) {
        remove_part_files(folders->downloads_dir);
        if (!options.verify) return report_nothing_pending(log);
        print("Nao ha patches pendentes no historico.\n");
        return verify_and_repair(history->choice.index);
    }

    if (Status confirmed = confirm_update(options.yes); !confirmed) return confirmed;

    const PendingUpdate update{folders->downloads_dir,
                               settings.patch_base_url,
                               settings.legacy_1135_sha256,
                               {history->choice.files, history->choice.index},
                               history->pending,
                               release};
    if (Status applied = apply_pending_patches(transaction, update, patch_server->client); !applied) return applied;

    auto final_index = check_final_history(folders->game_dir, patch_server->manifest, history->explicit_selection);
    if (!final_index) return failed(std::move(final_index.error()));
    Status closed = close_repair(log, *final_index, history->pending.size());
    // No patch is pending any more: what was kept to continue a download has no use left.
    if (closed) remove_part_files(folders->downloads_dir);
    if (!closed || !options.verify) return closed;
    return verify_and_repair(*final_index);
}

}  // namespace tarvo
