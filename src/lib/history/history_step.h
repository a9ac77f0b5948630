#pragma once
// The run's history step: settle which launcher history to trust, with the user's help when the
// two launchers disagree and a person is at the console, and show what is pending.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "event_log/event_log.h"
#include "failures/failure.h"
#include "history/selection.h"
#include "server/manifest.h"

namespace tarvo {

struct ResolvedHistory {
    HistoryChoice choice;
    // The history named on the command line or chosen at the prompt; fixed for the rest of the run.
    std::optional<std::string> explicit_selection;
    // The list's entries above the chosen index, in list order.
    std::vector<ManifestEntry> pending;
};

// `selection` is the "--history" value. `may_ask` is false in diagnose mode and with "--yes";
// the question is asked only when, besides, standard input is an interactive console. Logs a
// failed first selection as "history_validation" and the outcome as "history_resolved", and
// writes "Historico: {index}. Atualizacoes pendentes: {count}." to standard output.
Result<ResolvedHistory> resolve_history(const std::filesystem::path& game_dir, const Manifest& manifest,
                                        const std::optional<std::string>& selection, bool may_ask, EventLog& log);

}  // namespace tarvo
