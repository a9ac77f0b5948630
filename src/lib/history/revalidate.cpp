#include "history/revalidate.h"

#include <algorithm>

#include "history/history_files.h"

namespace tarvo {
namespace {

Failure revalidation_failure(HistoryReadError error) {
    switch (error.problem) {
        case HistoryReadProblem::too_large:
            return fail("STATE_TOO_LARGE");
        case HistoryReadProblem::content:
            return with_context(std::move(*error.cause), "STATE_REVALIDATE");
        case HistoryReadProblem::path:
        case HistoryReadProblem::metadata:
        case HistoryReadProblem::read:
            break;
    }
    return std::move(*error.cause);
}

}  // namespace

Result<std::uint64_t> revalidate_histories(const std::filesystem::path& game_dir, const std::vector<std::string>& names,
                                           std::uint64_t expected_index, std::uint64_t new_index) {
    if (names.empty()) return failed(fail("STATE_NO_CACHE_COMMIT"));
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        const bool repeated = std::find(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(i), name) !=
                              names.begin() + static_cast<std::ptrdiff_t>(i);
        if (!is_history_file_name(name) || repeated) return failed(fail("STATE_COMMIT_NAME"));
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        auto cache = read_history_file(game_dir, names[i]);
        if (!cache) return failed(revalidation_failure(std::move(cache.error())));
        // A launcher that ran meanwhile is reported before the order of the indices is judged.
        if (cache->last_patch_index != expected_index) return failed(fail("STATE_CONCURRENT_CHANGE: " + names[i]));
        if (i == 0 && expected_index >= new_index) return failed(fail("STATE_NOT_MONOTONIC"));
    }
    return expected_index;
}

}  // namespace tarvo
