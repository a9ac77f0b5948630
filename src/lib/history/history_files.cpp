/*
 * Turns a history name into a path under the game folder, reads a bounded number of bytes there
 * and decodes them. Each stage that fails maps to its own HistoryReadProblem, so callers can word
 * it themselves. A caller that already holds a resolved path enters at read_history_at and skips
 * the name step.
 */
#include "history/history_files.h"

#include "file_safety/path_rules.h"
#include "platform/file.h"
#include "platform/file_system.h"

namespace tarvo {
namespace {

// Callers dereference the cause for every problem except too_large, so only that one may leave it
// out.
std::unexpected<HistoryReadError> refused(HistoryReadProblem problem, std::optional<Failure> cause = std::nullopt) {
    return std::unexpected(HistoryReadError{problem, std::move(cause)});
}

}  // namespace

bool is_history_file_name(std::string_view name) {
    for (const std::string_view history : kHistoryFileNames)
        if (name == history) return true;
    return false;
}

Result<std::filesystem::path> resolve_history_path(const std::filesystem::path& game_dir, std::string_view name) {
    // The flag is negated: true, for any other name, keeps the protected-name tests on.
    return resolve_patch_path(game_dir, name, !is_history_file_name(name));
}

std::expected<Cache, HistoryReadError> read_history_file(const std::filesystem::path& game_dir, std::string_view name) {
    const Result<std::filesystem::path> path = resolve_history_path(game_dir, name);
    if (!path) return refused(HistoryReadProblem::path, path.error());
    return read_history_at(*path);
}

std::expected<Cache, HistoryReadError> read_history_at(const std::filesystem::path& path) {
    const auto metadata = platform::entry_metadata_exact_name(path);
    if (!metadata) return refused(HistoryReadProblem::metadata, fail_os(metadata.error()));
    if (metadata->size > kMaxHistoryFileBytes) return refused(HistoryReadProblem::too_large);

    // The file can grow after its size was checked, so the read carries the limit too. An empty
    // optional inside a successful result means the limit was passed; exactly 4096 bytes are still
    // accepted.
    const auto bytes = platform::read_whole_file_up_to(path, kMaxHistoryFileBytes);
    if (!bytes) return refused(HistoryReadProblem::read, fail_os(bytes.error()));
    if (!*bytes) return refused(HistoryReadProblem::too_large);

    Result<Cache> cache = decode_cache(**bytes);
    if (!cache) return refused(HistoryReadProblem::content, std::move(cache.error()));
    return *cache;
}

}  // namespace tarvo
