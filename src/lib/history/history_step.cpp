/*
 * Settles the history for a run, works out the pending patches, then logs and prints the outcome.
 * resolve_history drives the step: settle_history makes the first selection and, on a divergence
 * that a person can answer, passes control to ask_for_launcher, which selects again with one name.
 * Both leave the pending list empty, and resolve_history fills it before the details are built. A
 * log that cannot be written fails the step.
 */
#include "history/history_step.h"

#include <nlohmann/json.hpp>

#include <string_view>

#include "driver/prompt.h"
#include "platform/console.h"
#include "product/product_names.h"

namespace tarvo {
namespace {

// A console that cannot be written to has no one left to tell; the event log keeps the record.
void print(std::string_view text) { static_cast<void>(platform::write_standard_output(text)); }

// The launcher the user names at the prompt, or nothing for any other answer.
std::optional<std::string> launcher_answer(std::string_view answer) {
    // The comparison is exact, so an empty answer (ENTER) gives nothing and stops the run.
    if (answer == "1") return std::string(product::kAutopatchHistory);
    if (answer == "2") return std::string(product::kRpgLauncherHistory);
    return std::nullopt;
}

// Asks which launcher the user really uses and selects again with that history alone. Any answer
// but "1" or "2" stops the run with the divergence.
Result<ResolvedHistory> ask_for_launcher(const std::filesystem::path& game_dir, const Manifest& manifest) {
    print("Existem historicos diferentes. Escolha o launcher que voce realmente usa; nao escolha por numero.\n");
    const Result<std::string> answer = prompt_line("1 = " + std::string(product::kAutopatchExecutable) +
                                                   " | 2 = " + std::string(product::kRpgLauncherExecutable) +
                                                   " | ENTER = parar e enviar log para staff");
    if (!answer) return failed(answer.error());
    std::optional<std::string> selection = launcher_answer(*answer);
    if (!selection) return failed(fail<FailureCode::StateDivergent>());
    // The files are read again here, not reused from the first selection. With one name at most
    // one index is collected, so this call cannot diverge, but it can still fail if the chosen
    // file is missing or not valid.
    Result<HistoryChoice> choice = select_history(game_dir, manifest, selection);
    if (!choice) return failed(std::move(choice.error()));
    return ResolvedHistory{std::move(*choice), std::move(selection), {}};
}

Result<ResolvedHistory> settle_history(const std::filesystem::path& game_dir, const Manifest& manifest,
                                       const std::optional<std::string>& selection, bool may_ask, EventLog& log) {
    Result<HistoryChoice> choice = select_history(game_dir, manifest, selection);
    if (choice) return ResolvedHistory{std::move(*choice), selection, {}};

    // Logged before any question, so the divergence stays on record even when the user's answer
    // resolves it. If logging fails, that failure is returned in place of the selection's.
    if (Status logged = log_failure(log, "history_validation", choice.error()); !logged)
        return failed(std::move(logged.error()));
    // Only a divergence can be settled by choosing a launcher; other failures go straight back. An
    // explicit selection reads one file and so never reaches the question.
    if (may_ask && outer_code(choice.error()) == FailureCode::StateDivergent && platform::standard_input_is_console())
        return ask_for_launcher(game_dir, manifest);
    return failed(std::move(choice.error()));
}

// Needs resolved.pending already filled. With list indices 3, 5, 7 and a chosen index of 5,
// current_index is 5, pending holds the entry for 7 and host_last is 7.
EventDetails resolved_details(const ResolvedHistory& resolved, const Manifest& manifest) {
    nlohmann::json pending = nlohmann::json::array();
    for (const ManifestEntry& entry : resolved.pending)
        pending.push_back({{"file", entry.name}, {"index", entry.index}});
    EventDetails details;
    details["cache_files"] = resolved.choice.files;
    details["current_index"] = resolved.choice.index;
    details["explicit_selection"] =
        resolved.explicit_selection ? nlohmann::json(*resolved.explicit_selection) : nlohmann::json(nullptr);
    // back() on an empty vector is undefined, so an empty list is logged as null.
    details["host_last"] =
        manifest.entries.empty() ? nlohmann::json(nullptr) : nlohmann::json(manifest.entries.back().index);
    details["pending"] = std::move(pending);
    return details;
}

}  // namespace

Result<ResolvedHistory> resolve_history(const std::filesystem::path& game_dir, const Manifest& manifest,
                                        const std::optional<std::string>& selection, bool may_ask, EventLog& log) {
    Result<ResolvedHistory> resolved = settle_history(game_dir, manifest, selection, may_ask, log);
    if (!resolved) return resolved;
    resolved->pending = pending_patches(manifest, resolved->choice.index);
    // The event comes before the console line, so the summary is shown only for an outcome that
    // was logged.
    if (Status logged = log_event(log, "history_resolved", resolved_details(*resolved, manifest)); !logged)
        return failed(std::move(logged.error()));
    print("Historico: " + std::to_string(resolved->choice.index) +
          ". Atualizacoes pendentes: " + std::to_string(resolved->pending.size()) + ".\n");
    return resolved;
}

}  // namespace tarvo
