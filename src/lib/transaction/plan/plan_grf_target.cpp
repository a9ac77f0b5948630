/*
 * Settles which GRF a merging patch goes into and refuses it unless it is a regular file that
 * DATA.INI names. The name from grf_target_name feeds both checks in find_grf_target:
 * resolve_grf_target turns it into a path, and the text from read_data_ini_text is searched for
 * the same name. The first failing step ends the work, so "grf_chain" is logged only for a target
 * that passed them all.
 */
#include "transaction/plan/plan_grf_target.h"

#include <utility>

#include "file_safety/file_hash.h"
#include "file_safety/path_rules.h"
#include "platform/file_system.h"
#include "platform/text.h"
#include "platform/text_case.h"
#include "product/product_names.h"
#include "transaction/plan/data_ini.h"

namespace tarvo {
namespace {

// A failed read and bytes that are not UTF-8 both come back under DataIniEncoding; the search for
// the target never sees undecodable text.
Result<std::string> read_data_ini_text(const std::filesystem::path& game_dir) {
    auto bytes = read_data_ini(game_dir);
    if (!bytes) return failed(with_context<FailureCode::DataIniEncoding>(std::move(bytes.error())));
    if (!platform::is_valid_utf8(*bytes))
        return failed(with_context<FailureCode::DataIniEncoding>(fail("invalid UTF-8 text")));
    return std::move(*bytes);
}

}  // namespace

std::string grf_target_name(const grf::ThorArchive& archive) {
    return archive.target_grf().empty() ? std::string("main.grf") : archive.target_grf();
}

Result<std::filesystem::path> resolve_grf_target(const std::filesystem::path& game_dir, const std::string& name) {
    // Only this test uses the lowercased copy: "Data.GRF" passes and keeps its spelling for the
    // path rules, while "data.grf.bak" is refused before any path is resolved.
    if (!platform::lowercase_text(name).ends_with(".grf")) return failed(fail<FailureCode::GrfTargetExtension>());
    return resolve_patch_path(game_dir, name, true);
}

Result<GrfTarget> find_grf_target(const std::filesystem::path& game_dir, const grf::ThorArchive& archive,
                                  EventLog& log) {
    const std::string name = grf_target_name(archive);
    auto path = resolve_grf_target(game_dir, name);
    if (!path) return failed(std::move(path.error()));
    const auto metadata = platform::entry_metadata(*path);
    // A folder that happens to be called "main.grf" fails here just like a missing file.
    if (!metadata || metadata->kind != platform::EntryKind::regular_file)
        return failed(fail<FailureCode::GrfTargetMissing>(name));

    auto text = read_data_ini_text(game_dir);
    if (!text) return failed(std::move(text.error()));
    const auto position = find_grf_in_data_ini(*text, name);
    if (!position) return failed(fail<FailureCode::GrfNotInDataIniChain>(name));
    auto digest = sha256_file(game_dir / product::kArchiveList);
    if (!digest) return failed(std::move(digest.error()));
    // The record is part of the result: when it cannot be written, no target is returned.
    if (auto logged =
            log_event(log, "grf_chain", {{"data_ini_sha256", *digest}, {"position", *position}, {"target", name}});
        !logged)
        return failed(std::move(logged.error()));
    return GrfTarget{name, std::move(*path)};
}

}  // namespace tarvo
