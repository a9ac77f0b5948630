/*
 * Collects the index of each history file present, or of the selected one alone, and accepts them
 * only if they agree. Each index must appear in the manifest before it counts, so an unknown index
 * is reported ahead of a divergence. The first failure ends the selection, and finding no file at
 * all is a failure as well.
 */
#include "history/selection.h"

#include <algorithm>
#include <functional>

#include "history/history_files.h"
#include "platform/file_system.h"

namespace tarvo {
namespace {

// Adds the file's name where the failure is about its size or content. Path and OS failures pass
// through unchanged.
Failure first_reading_failure(std::string_view name, HistoryReadError error) {
    switch (error.problem) {
        case HistoryReadProblem::too_large: return fail<FailureCode::StateTooLarge>(name);
        case HistoryReadProblem::content:
            return with_context<FailureCode::StateUnreadable>(std::move(*error.cause), name);
        case HistoryReadProblem::path:
        case HistoryReadProblem::metadata:
        case HistoryReadProblem::read: break;
    }
    return std::move(*error.cause);
}

bool lists_index(const Manifest& manifest, std::uint64_t index) {
    return std::any_of(manifest.entries.begin(), manifest.entries.end(),
                       [&](const ManifestEntry& entry) { return entry.index == index; });
}

}  // namespace

Result<HistoryChoice> select_history(const std::filesystem::path& game_dir, const Manifest& manifest,
                                     const std::optional<std::string>& selection) {
    if (selection && !is_history_file_name(*selection)) return failed(fail<FailureCode::StateSelectionInvalid>());

    std::vector<std::string> names;
    std::vector<std::uint64_t> indices;
    // The order of this list becomes the order of HistoryChoice::files.
    for (const std::string_view name : kHistoryFileNames) {
        if (selection && name != *selection) continue;
        const Result<std::filesystem::path> path = resolve_history_path(game_dir, name);
        if (!path) return failed(path.error());
        // A launcher that was never used has no history file; a name in other letter case is not
        // one either, though a file system that ignores case would open it.
        if (!platform::entry_metadata_exact_name(*path)) continue;
        // The metadata is looked up again inside, so a file that disappears after the test above
        // is a failure, not a skipped file.
        auto cache = read_history_at(*path);
        if (!cache) return failed(first_reading_failure(name, std::move(cache.error())));
        if (!lists_index(manifest, cache->last_patch_index)) {
            return failed(fail<FailureCode::StateUnknown>(name, cache->last_patch_index));
        }
        names.emplace_back(name);
        indices.push_back(cache->last_patch_index);
    }
    if (names.empty()) return failed(fail<FailureCode::StateMissing>());
    // Looks for two neighbours that differ: 5, 7 is divergent, while 5, 5 or a single index finds
    // none. The emptiness test above makes front() valid below.
    if (std::adjacent_find(indices.begin(), indices.end(), std::not_equal_to<>()) != indices.end())
        return failed(fail<FailureCode::StateDivergent>());
    return HistoryChoice{std::move(names), indices.front()};
}

}  // namespace tarvo
