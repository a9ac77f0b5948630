#include "repair_stages.h"

#include <string_view>
#include <utility>

#include "driver/prompt.h"
#include "driver/running_programs.h"
#include "history/selection.h"
#include "platform/ascii_case.h"
#include "platform/console.h"
#include "release/release_check.h"
#include "server/download.h"
#include "transaction/apply_patch.h"
#include "transaction/rollback/recovery.h"

namespace tarvo {
namespace {

// A console that cannot be written to has no one left to tell; the run goes on, and the event
// log keeps the record.
void print(std::string_view text) { static_cast<void>(platform::write_standard_output(text)); }

// The archive into the downloads folder, continued where an earlier attempt or run stopped; with a
// signed release, only the very bytes it signs for this entry are kept.
Status download_patch(const PendingUpdate& update, const ManifestEntry& entry, HttpClient& client, EventLog& log) {
    const std::string url = update.patch_base_url + "data/" + entry.name;
    const std::filesystem::path archive = update.downloads_dir / entry.name;
    if (!update.release) return download_file(client, url, archive, log, kRetryPauseStep, DownloadKind::resumable);
    // The list agreed with the release line for line before any patch was pending.
    const std::optional<ExpectedContent> expected = signed_content(*update.release, entry);
    if (!expected)
        return failed(fail<FailureCode::ReleaseListMismatch>(std::to_string(entry.index) + " " + entry.name));
    return download_file(client, url, archive, log, *expected, kRetryPauseStep, DownloadKind::resumable);
}

Status apply_one_patch(const TransactionContext& context, const PendingUpdate& update, const ManifestEntry& entry,
                       std::uint64_t expected_index, HttpClient& client) {
    const std::filesystem::path archive = update.downloads_dir / entry.name;
    if (auto downloaded = download_patch(update, entry, client, context.log); !downloaded)
        return failed(with_context<FailureCode::PatchDownload>(std::move(downloaded.error()), entry.name));
    // Checked again: a program can start while the archive downloads.
    if (auto closed = check_programs_closed(context.game.path()); !closed) return closed;
    print("\nValidando, preparando backup e aplicando...\n");
    const PatchTransaction patch{
        archive, entry.index, {update.histories.names, expected_index}, update.legacy_1135_sha256};
    if (auto applied = apply_patch(context, patch); !applied)
        return failed(with_context<FailureCode::PatchApply>(std::move(applied.error()), entry.name));
    return {};
}

}  // namespace

Status recover_before_update(const TransactionContext& context) {
    if (auto recovered = recover_transaction(context); !recovered)
        return failed(with_context<FailureCode::RecoveryBeforeUpdate>(std::move(recovered.error())));
    return {};
}

Status finish_recover_only(EventLog& log) {
    print("Verificacao de recuperacao concluida. Nenhum patch novo aplicado.\n");
    return log_event(log, "recovery_only_complete", {});
}

Status confirm_update(bool yes) {
    if (yes) return {};
    auto answer = prompt_line("Digite ATUALIZAR para aplicar com backups. Mantenha jogo e launchers fechados.");
    if (!answer) return failed(std::move(answer.error()));
    if (!platform::ascii_iequals(*answer, "ATUALIZAR")) return failed(fail<FailureCode::Canceled>());
    return {};
}

Status apply_pending_patches(const TransactionContext& context, const PendingUpdate& update, HttpClient& client) {
    std::uint64_t current_index = update.histories.index;
    const std::size_t count = update.pending.size();
    for (std::size_t i = 0; i < count; ++i) {
        const ManifestEntry& entry = update.pending[i];
        // Checked before every patch: a program can start at any time between the run's steps.
        if (auto closed = check_programs_closed(context.game.path()); !closed) return closed;
        const std::string heading =
            "\nAtualizacao " + std::to_string(i + 1) + "/" + std::to_string(count) + ": " + entry.name + "\n";
        print(heading);
        if (auto applied = apply_one_patch(context, update, entry, current_index, client); !applied) return applied;
        current_index = entry.index;
    }
    return {};
}

Result<std::uint64_t> check_final_history(const std::filesystem::path& game_dir, const Manifest& manifest,
                                          const std::optional<std::string>& selection) {
    auto choice = select_history(game_dir, manifest, selection);
    if (!choice) return failed(std::move(choice.error()));
    auto last = last_entry(manifest);
    if (!last) return failed(std::move(last.error()));
    if (choice->index != last->index) return failed(fail<FailureCode::FinalHistoryMismatch>());
    return choice->index;
}

Status close_repair(EventLog& log, std::uint64_t last_patch_index, std::uint64_t patches_applied) {
    if (auto logged = log_event(
            log, "repair_complete",
            {{"backups_retained", true}, {"last_patch_index", last_patch_index}, {"patches_applied", patches_applied}});
        !logged)
        return logged;
    print("\nAtualizacoes pendentes concluidas! Abra seu launcher normal para entrar no jogo.\n");
    return {};
}

}  // namespace tarvo
