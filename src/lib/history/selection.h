#pragma once
// Which launcher history the run trusts: the files present, checked against the official patch
// list, must agree on one index. Nothing is guessed.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "failures/failure.h"
#include "server/manifest.h"

namespace tarvo {

struct HistoryChoice {
    // One or both history names, "Autopatch Tarvo.dat" first: the files every patch advances.
    std::vector<std::string> files;
    // The last_patch_index they all hold.
    std::uint64_t index;

    friend bool operator==(const HistoryChoice&, const HistoryChoice&) = default;
};

// Reads the history files present (only `selection` when one is given) and returns them with the
// index they share. Failures: "STATE_SELECTION_INVALID", the path rules' failures, a bare OS error,
// "STATE_TOO_LARGE: {name}", "STATE_UNREADABLE: {name}" over the reader's message,
// "STATE_UNKNOWN: {name}, indice {index} nao existe no host", "STATE_MISSING: ..." and
// "STATE_DIVERGENT: ...". Reads files only.
Result<HistoryChoice> select_history(const std::filesystem::path& game_dir, const Manifest& manifest,
                                     const std::optional<std::string>& selection);

}  // namespace tarvo
