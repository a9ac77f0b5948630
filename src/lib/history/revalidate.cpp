/*
 * Checks a list of history names, then reads each file afresh and compares its index with the
 * expected one. All names are checked before the first file is opened, so a bad list fails without
 * touching the disk. The first mismatch or read failure ends the check.
 */
#include "history/revalidate.h"

#include <algorithm>

#include "history/history_files.h"

namespace tarvo {
namespace {

Failure revalidation_failure(HistoryReadError error) {
    switch (error.problem) {
        case HistoryReadProblem::too_large: return fail<FailureCode::StateTooLarge>();
        case HistoryReadProblem::content: return with_context<FailureCode::StateRevalidate>(std::move(*error.cause));
        case HistoryReadProblem::path:
        case HistoryReadProblem::metadata:
        case HistoryReadProblem::read: break;
    }
    // These three problems carry a cause, which goes up without added context.
    return std::move(*error.cause);
}

}  // namespace

Result<std::uint64_t> revalidate_histories(const std::filesystem::path& game_dir, const std::vector<std::string>& names,
                                           std::uint64_t expected_index, std::optional<std::uint64_t> new_index) {
    if (names.empty()) return failed(fail<FailureCode::StateNoCacheCommit>());
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        // Searches only the names before position i; finding one there means this name is a
        // repeat. At i = 0 the range is empty.
        const bool repeated = std::find(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(i), name) !=
                              names.begin() + static_cast<std::ptrdiff_t>(i);
        if (!is_history_file_name(name) || repeated) return failed(fail<FailureCode::StateCommitName>());
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        auto cache = read_history_file(game_dir, names[i]);
        if (!cache) return failed(revalidation_failure(std::move(cache.error())));
        // A launcher that ran meanwhile is reported before the order of the indices is judged.
        if (cache->last_patch_index != expected_index)
            return failed(fail<FailureCode::StateConcurrentChange>(names[i]));
        // Neither number changes in the loop, so one comparison is enough. Equal is refused too:
        // with 7 expected, a new index of 7 fails and 8 passes.
        if (i == 0 && new_index && expected_index >= *new_index) return failed(fail<FailureCode::StateNotMonotonic>());
    }
    return expected_index;
}

}  // namespace tarvo
