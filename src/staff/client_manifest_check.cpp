/*
 * Turns the published manifest into a list of different contents, tries each one against the
 * store, and gathers what it meets into a report that is later rendered as text. Reading comes
 * first, because every later step works from the parsed manifest. The objects are then checked on
 * a pool of workers, while counting leftovers and rendering stay on the calling thread. Trouble
 * with the manifest or its objects becomes part of the report instead of ending the check.
 */
#include "client_manifest_check.h"

#include <set>
#include <utility>

#include "client_check/check_pool.h"
#include "client_check/client_manifest.h"
#include "client_check/client_objects.h"
#include "client_check/client_paths.h"
#include "platform/file_errors.h"
#include "platform/file_system.h"
#include "platform/text.h"
#include "published_client_manifest.h"

namespace tarvo::staff {
namespace {

// The bytes of objects being inflated at once: a few of the largest contents.
constexpr std::uint64_t kObjectsInFlight = 512ull << 20;

struct NamedObject {
    std::string sha256;
    std::uint64_t size = 0;
    std::string named_by;
};

// Each different content the manifest names once, in the manifest's order, with the first file or
// entry that names it. The same digest with two sizes is two objects, so that the wrong one fails.
std::vector<NamedObject> named_objects(const ClientManifest& manifest) {
    std::vector<NamedObject> objects;
    std::set<std::pair<std::string, std::uint64_t>> seen;
    const auto add = [&](const std::string& sha256, std::uint64_t size, std::string named_by) {
        // The second member of emplace's result is true only for a pair not seen before. Files are
        // added ahead of archive entries, so a content shared by both is listed once, under the
        // file's name.
        if (seen.emplace(sha256, size).second) objects.push_back(NamedObject{sha256, size, std::move(named_by)});
    };
    for (const ClientFile& file : manifest.files) add(file.sha256, file.size, "arquivo " + file.path);
    for (const ClientArchive& archive : manifest.archives)
        for (const ClientEntry& entry : archive.entries)
            add(entry.sha256, entry.size, "entrada " + entry.name + " de " + archive.path);
    return objects;
}

// What a player's download of an object meets when the server has no such file: its 404, on every
// attempt.
Failure not_served(const std::string& sha256) {
    // The causes are nested from the inside out: status 404, then the exhausted retries, then the
    // digest that says which object it was.
    return with_context<FailureCode::ClientObjectDownload>(
        with_context<FailureCode::DownloadRetriesExhausted>(fail<FailureCode::HttpStatus>(404)), sha256);
}

// Runs on a pool worker and returns nothing when the object is good. It touches only its
// arguments, so many calls can run side by side.
std::optional<Failure> check_object(const std::filesystem::path& store_dir, const NamedObject& object) {
    const std::filesystem::path path = path_under(store_dir, client_object_path(object.sha256));
    const auto metadata = platform::entry_metadata(path);
    // A missing entry, a folder or a reparse point of another kind is reported as not served,
    // before its content is read.
    if (!metadata || metadata->kind != platform::EntryKind::regular_file || metadata->other_reparse_point)
        return not_served(object.sha256);
    if (auto content = prove_client_object(path, object.sha256, object.size); !content)
        return std::move(content.error());
    return std::nullopt;
}

// Every object the manifest names, inflated and hashed on every core.
void check_objects(const std::filesystem::path& store_dir, const std::vector<NamedObject>& objects,
                   ClientManifestReport& report) {
    // One slot for each object, allocated before the first job starts: workers write to separate
    // elements without a lock, and the slots never move. Reading them by position later keeps the
    // failures in the manifest's order, whichever job ends first.
    std::vector<std::optional<Failure>> outcomes(objects.size());
    {
        // The jobs hold references to the objects and the slots, so both are declared outside this
        // block and outlive the pool. Each job is submitted with twice its content's size: a 100
        // MiB content is put down as 200 MiB beside the 512 MiB given here.
        CheckPool pool(check_worker_count(), kObjectsInFlight);
        for (std::size_t i = 0; i < objects.size(); ++i) {
            const NamedObject& object = objects[i];
            // A content over the limit becomes a note and gets no job. Its slot stays empty, so
            // the loop at the end does not count it as a failure.
            if (Status within = check_client_object_limit(object.sha256, object.size); !within) {
                report.notes.push_back({client_object_path(object.sha256), object.named_by, std::move(within.error())});
                continue;
            }
            // The stream and its content are held at once.
            pool.submit(2 * object.size, object.size,
                        [&store_dir, &object, &outcome = outcomes[i]] { outcome = check_object(store_dir, object); });
        }
        // The slots may be read only after this, once no worker can still be writing to them.
        pool.wait_all();
    }
    for (std::size_t i = 0; i < objects.size(); ++i)
        if (outcomes[i])
            report.failures.push_back(
                {client_object_path(objects[i].sha256), objects[i].named_by, std::move(*outcomes[i])});
}

// The entries of the store that are no object the manifest names: any name in "objetos/" and in
// its folders other than the named objects' paths.
Result<std::size_t> count_unnamed(const std::filesystem::path& store_dir, const std::vector<NamedObject>& objects) {
    std::set<std::string> named;
    // Two objects with the same digest and different sizes share one path, which the set holds
    // once.
    for (const NamedObject& object : objects) named.insert(client_object_path(object.sha256));
    const std::string top(kClientObjectsFolder);
    auto folders = platform::list_folder(path_under(store_dir, top));
    if (!folders) {
        // Without the folder there is nothing to count. The objects missing from it have already
        // been reported as failures by check_objects.
        if (platform::is_not_found(folders.error())) return 0;
        return failed(with_context(folders.error(), "cliente/" + top));
    }
    std::size_t unnamed = 0;
    for (const std::filesystem::path& folder : *folders) {
        const std::filesystem::path folder_path = path_under(store_dir, top) / folder;
        const auto metadata = platform::entry_metadata(folder_path);
        // Anything directly under the top folder that is not a folder counts as one unnamed entry,
        // since objects sit one level lower.
        if (!metadata || metadata->kind != platform::EntryKind::directory) {
            ++unnamed;
            continue;
        }
        auto names = platform::list_folder(folder_path);
        if (!names) return failed(with_context(names.error(), "cliente/" + top + "/" + platform::path_to_text(folder)));
        // Names are compared in their exact text. When the folder's name has none, every entry
        // inside it counts as unnamed.
        const std::optional<std::string> folder_text = platform::path_to_exact_text(folder);
        for (const std::filesystem::path& name : *names) {
            const std::optional<std::string> name_text = platform::path_to_exact_text(name);
            // The path is joined with "/" to match the form client_object_path gives, whatever
            // separator the platform uses. A subfolder found here counts as one entry and is not
            // opened.
            if (!folder_text || !name_text || !named.contains(top + "/" + *folder_text + "/" + *name_text)) ++unnamed;
        }
    }
    return unnamed;
}

std::string finding_heading(const ClientObjectFinding& finding) {
    return finding.object + " (" + finding.named_by + ")";
}

}  // namespace

// Notes and unnamed objects do not affect the result.
bool ClientManifestReport::passed() const { return !read_failure && !index_failure && failures.empty(); }

Result<std::optional<ClientManifestReport>> check_published_client_manifest(const std::filesystem::path& server_dir,
                                                                            std::uint64_t newest_index) {
    ClientManifestReport report;
    report.newest_index = newest_index;
    // The result has two layers: a failure when reading went wrong, and an empty optional when no
    // manifest is published.
    auto bytes = read_published_client_manifest(server_dir);
    if (!bytes) {
        report.read_failure = std::move(bytes.error());
        return report;
    }
    // Success with an empty optional, which the caller can tell apart from a manifest that was
    // refused.
    if (!*bytes) return std::optional<ClientManifestReport>();
    auto manifest = read_client_manifest(**bytes);
    if (!manifest) {
        report.read_failure = std::move(manifest.error());
        return report;
    }
    report.index = manifest->index;
    // A wrong index does not stop the check, so one report can show it together with the failing
    // objects.
    if (manifest->index != newest_index)
        report.index_failure = fail<FailureCode::ClientManifestIndex>(manifest->index, newest_index);
    report.files = manifest->files.size();
    report.archives = manifest->archives.size();
    report.entries = manifest->entry_count();

    const std::filesystem::path store_dir = server_dir / platform::path_from_text(kClientManifestFolder);
    // Used by both steps below, and must stay alive and unchanged while the jobs refer to its
    // elements.
    const std::vector<NamedObject> objects = named_objects(*manifest);
    report.objects = objects.size();
    check_objects(store_dir, objects, report);
    auto unnamed = count_unnamed(store_dir, objects);
    // The findings gathered so far are dropped here: the caller gets the failure alone.
    if (!unnamed) return failed(std::move(unnamed.error()));
    report.unnamed_objects = *unnamed;
    return report;
}

std::string render_client_manifest_report(const ClientManifestReport& report) {
    const std::string name = published_client_manifest_name();
    // After a failed read the index and the counts are still zero, so only the refusal is printed.
    if (report.read_failure)
        return "Manifesto do cliente " + name + " recusado:\n  " + full_text(*report.read_failure) + "\n";
    std::string text = "Manifesto do cliente " + name + ", indice " + std::to_string(report.index) + ": " +
                       std::to_string(report.files) + " arquivos, " + std::to_string(report.archives) +
                       " arquivos GRF com " + std::to_string(report.entries) + " entradas, " +
                       std::to_string(report.objects) + " objetos.\n";
    if (report.index_failure)
        text += "[FALHA] " + name + ": indice " + std::to_string(report.index) + ", o ultimo de plist.txt e " +
                std::to_string(report.newest_index) + "\n  " + full_text(*report.index_failure) + "\n";
    for (const ClientObjectFinding& failure : report.failures)
        text += "[FALHA] " + finding_heading(failure) + "\n  " + full_text(failure.failure) + "\n";
    // Notes are printed without the failure mark and stay out of the count in the last line.
    for (const ClientObjectFinding& note : report.notes)
        text += "  aviso: " + finding_heading(note) + ": acima do limite de uma entrada; os jogadores conferem, " +
                "mas nao reparam (" + full_text(note.failure) + ")\n";
    if (report.unnamed_objects != 0)
        text +=
            "Objetos que o manifesto nao cita (ficam, nao e falha): " + std::to_string(report.unnamed_objects) + "\n";
    // With 3 failures among 120 objects this says "3 de 120". A wrong index is added as a clause,
    // because a report with 0 failing objects can still not pass.
    text += "Resultado do manifesto: " + std::to_string(report.failures.size()) + " de " +
            std::to_string(report.objects) + " objetos falharia(m)" +
            (report.index_failure ? ", e o indice nao e o ultimo da lista" : "") + ".\n";
    return text;
}

}  // namespace tarvo::staff
