/*
 * Checks a patch folder by planning its patches in temporary folders and collecting what would go
 * wrong. The list is read first, then the published client manifest, then the client folder if one
 * is given, which narrows the patches to the pending ones; each remaining patch is tested for
 * being servable and then planned. Findings about the folder, the client or a patch are stored in
 * the report, while a failed result means the check could not be carried out. The renderer then
 * turns the report into console text.
 */
#include "patch_folder_check.h"

#include <utility>

#include "event_log/event_log.h"
#include "file_safety/temp_dir.h"
#include "game_folder.h"
#include "platform/environment.h"
#include "platform/file_system.h"
#include "platform/text.h"
#include "scratch_client.h"
#include "server/download.h"
#include "server/fetch_manifest.h"
#include "transaction/plan/plan_patch.h"

namespace tarvo::staff {
namespace {

// What a player meets when the server cannot hand the archive out: three attempts, then the run
// ends. A missing file is the server's 404.
Failure download_failure(const ManifestEntry& entry, Failure attempt) {
    // The chain is built from the inside out: the attempt's own error, then the exhausted retries,
    // then the patch download with the entry's name outermost.
    return with_context<FailureCode::PatchDownload>(
        with_context<FailureCode::DownloadRetriesExhausted>(std::move(attempt)), entry.name);
}

// Returns nothing when the archive can be served. A path whose metadata cannot be read and a path
// that is a folder both count as a missing file.
std::optional<Failure> check_servable(const ManifestEntry& entry, const std::filesystem::path& archive_path) {
    const auto metadata = platform::entry_metadata(archive_path);
    if (!metadata || metadata->kind != platform::EntryKind::regular_file)
        return download_failure(entry, fail<FailureCode::HttpStatus>(404));
    // An empty archive is refused under the same code as one that is too long, with its size as
    // the detail.
    if (metadata->size == 0 || metadata->size > kDownloadLengthLimit)
        return download_failure(entry, fail<FailureCode::HttpLengthLimit>(metadata->size));
    return std::nullopt;
}

std::string summary_of(const PlannedPatch& planned) {
    // Gives, for example, "arquivos soltos (12 entradas, 3400 bytes descompactados)" for loose
    // files; a merging patch names its target in front of the same figures.
    const std::string sizes = std::to_string(planned.archive.entries.size()) + " entradas, " +
                              std::to_string(planned.archive.expanded_bytes) + " bytes descompactados";
    if (planned.grf_target) return "mescla em " + planned.grf_target->name + " (" + sizes + ")";
    return "arquivos soltos (" + sizes + ")";
}

// Plans one patch the way the tool does, in a working folder of its own: nothing is written into
// `game_dir`. The planning's events go to a log that is dropped with the working folder.
Status plan_in_scratch(const std::filesystem::path& game_dir, const std::filesystem::path& work_dir,
                       const std::filesystem::path& archive_path, const ManifestEntry& entry,
                       const std::string& legacy_1135_sha256, PatchCheck& check) {
    auto log = open_event_log(work_dir / "check.jsonl", game_dir);
    if (!log) return failed(std::move(log.error()));
    auto planned =
        plan_patch(GameFolder{game_dir}, WorkingFolder{work_dir}, archive_path, entry.index, legacy_1135_sha256, *log);
    if (!planned) return failed(std::move(planned.error()));
    // Only this text outlives the call; the plan itself is dropped on return.
    check.summary = summary_of(*planned);
    return {};
}

// Holds the settings by reference and the scratch folder only as a path. Whoever creates the
// checker must keep both the settings and the folder's owner alive while it is in use.
class PatchChecker {
public:
    PatchChecker(const PatchFolderCheck& settings, std::filesystem::path scratch)
        : settings_(settings), scratch_(std::move(scratch)) {}

    // Checks one patch against `client_dir`, or against a stand-in client when there is none.
    Result<PatchCheck> check(const ManifestEntry& entry, const std::optional<std::filesystem::path>& client_dir) {
        // Two kinds of failure leave this method. One stored in check.failure is a finding about
        // the patch, returned as a successful result so the other patches are still checked; a
        // failed result stops the whole check.
        PatchCheck check{entry, std::nullopt, {}, {}};
        const std::filesystem::path archive_path = settings_.patch_dir / "data" / entry.name;
        if (check.failure = check_servable(entry, archive_path); check.failure) return check;

        // Each patch gets its own folder, so its log and working files never meet those of
        // another. With a real client, each patch is planned against the client as it stands,
        // without the effects of the pending patches before it.
        auto folder = TempDir::create_in(scratch_, "patch-");
        if (!folder) return failed(std::move(folder.error()));
        const std::filesystem::path work_dir = folder->path() / "work";
        std::filesystem::path game_dir = folder->path() / "client";
        for (const auto& made : {work_dir, game_dir})
            if (auto created = platform::create_folder(made); !created) return failed(fail_os(created.error()));
        if (client_dir) {
            game_dir = *client_dir;
        } else {
            auto notes = prepare_scratch_client(game_dir, archive_path);
            if (!notes) return failed(std::move(notes.error()));
            check.notes = std::move(*notes);
        }
        // A failed planning becomes the patch's finding, under the apply code and the entry's
        // name, and the summary then stays empty.
        if (auto planned =
                plan_in_scratch(game_dir, work_dir, archive_path, entry, settings_.legacy_1135_sha256, check);
            !planned)
            check.failure = with_context<FailureCode::PatchApply>(std::move(planned.error()), entry.name);
        return check;
    }

private:
    const PatchFolderCheck& settings_;
    std::filesystem::path scratch_;
};

struct ClientPending {
    std::filesystem::path game_dir;  // canonical
    HistoryChoice history;
    std::vector<ManifestEntry> pending;
};

// With a client folder: the folder must be a client, and its history settles what is pending.
Result<ClientPending> pending_for_client(const std::filesystem::path& client_dir, const Manifest& manifest) {
    auto game_dir = validate_game_folder(client_dir, true);
    if (!game_dir) return failed(std::move(game_dir.error()));
    auto history = select_history(*game_dir, manifest, std::nullopt);
    if (!history) return failed(std::move(history.error()));
    // The index must be read before the next line moves the history away.
    std::vector<ManifestEntry> pending = pending_patches(manifest, history->index);
    return ClientPending{std::move(*game_dir), std::move(*history), std::move(pending)};
}

}  // namespace

// Parts that are absent do not count against the folder: a report with no client manifest, or with
// no patches because the client has none pending, still passes.
bool PatchFolderReport::passed() const {
    if (list_failure || client_failure) return false;
    if (client_manifest && !client_manifest->passed()) return false;
    for (const PatchCheck& patch : patches)
        if (patch.failure) return false;
    return true;
}

Result<PatchFolderReport> check_patch_folder(const PatchFolderCheck& settings) {
    const auto folder = platform::entry_metadata(settings.patch_dir);
    if (!folder)
        return failed(with_context(folder.error(), "pasta de patches " + platform::path_to_text(settings.patch_dir)));
    if (folder->kind != platform::EntryKind::directory)
        return failed(fail("pasta de patches " + platform::path_to_text(settings.patch_dir) + ": nao e uma pasta"));
    PatchFolderReport report;
    auto manifest = read_manifest_file(settings.patch_dir / "plist.txt");
    if (!manifest) {
        // A refused list is a finding, so the report goes back as a success holding nothing else.
        report.list_failure = std::move(manifest.error());
        return report;
    }

    if (settings.client_manifest) {
        // The last entry of the list supplies the newest index, so back() needs a list with at
        // least one entry. This runs before the client folder is looked at, and its result is
        // therefore reported even when the client is refused.
        auto client_manifest = check_published_client_manifest(settings.patch_dir, manifest->entries.back().index);
        if (!client_manifest) return failed(std::move(client_manifest.error()));
        report.client_manifest = std::move(*client_manifest);
    }

    std::optional<std::filesystem::path> client_dir;
    // Every listed patch is checked unless a client folder replaces this with its pending ones.
    std::vector<ManifestEntry> to_check = manifest->entries;
    if (settings.client_dir) {
        auto client = pending_for_client(*settings.client_dir, *manifest);
        if (!client) {
            report.client_failure = std::move(client.error());
            return report;
        }
        client_dir = std::move(client->game_dir);
        report.history = std::move(client->history);
        to_check = std::move(client->pending);
    }

    const auto temporary = platform::temporary_folder();
    if (!temporary) return failed(fail_os(temporary.error()));
    auto scratch = TempDir::create_in(*temporary, "tarvo-staff-");
    if (!scratch) return failed(std::move(scratch.error()));
    // The scratch folder is declared before the checker and so outlives it, as the checker's
    // copied path requires.
    PatchChecker checker(settings, scratch->path());
    for (const ManifestEntry& entry : to_check) {
        auto checked = checker.check(entry, client_dir);
        if (!checked) return failed(std::move(checked.error()));
        report.patches.push_back(std::move(*checked));
    }
    return report;
}

namespace {

std::string render_patches(const PatchFolderReport& report) {
    std::string text;
    // A refused client means no patch was checked, so no count is printed.
    if (report.client_failure) return "Cliente recusado:\n  " + full_text(*report.client_failure) + "\n";
    // One check is stored for each pending patch, whether it passes or fails, so the size of the
    // patch list is also the number pending.
    if (report.history)
        text += "Historico do cliente: " + std::to_string(report.history->index) +
                ". Patches pendentes: " + std::to_string(report.patches.size()) + ".\n";
    std::size_t failures = 0;
    for (const PatchCheck& patch : report.patches) {
        const std::string heading = std::to_string(patch.entry.index) + " " + patch.entry.name;
        if (patch.failure) {
            ++failures;
            text += "[FALHA] " + heading + "\n  " + full_text(*patch.failure) + "\n";
        } else {
            text += "[ok] " + heading + ": " + patch.summary + "\n";
        }
        for (const std::string& note : patch.notes) text += "  aviso: " + note + "\n";
    }
    // With three patches checked and one failing, this reads "Resultado: 1 de 3 patches
    // falharia(m)."
    text += "Resultado: " + std::to_string(failures) + " de " + std::to_string(report.patches.size()) +
            " patches falharia(m).\n";
    return text;
}

}  // namespace

std::string render_patch_folder_report(const PatchFolderReport& report) {
    if (report.list_failure) return "Lista plist.txt recusada:\n  " + full_text(*report.list_failure) + "\n";
    std::string text = render_patches(report);
    if (report.client_manifest) text += render_client_manifest_report(*report.client_manifest);
    return text;
}

}  // namespace tarvo::staff
