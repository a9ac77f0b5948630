/*
 * Publishes one patch archive into a server folder in two phases. publish_patch first plans and
 * refuses: it reads the list, works out the next row, makes sure the target name is free and
 * prepares the optional reference client, noting in ServerBefore what an undo needs.
 * publish_and_check then makes the changes in a fixed order: archive, list, folder check,
 * reference client with its manifest, signature. The first step that fails ends the run, and its
 * failure comes back to publish_patch, the one place that calls undo.
 */
#include "publish_patch.h"

#include <optional>
#include <utility>

#include "client_check/client_manifest.h"
#include "client_manifest_check.h"
#include "client_store_before.h"
#include "file_safety/atomic_write.h"
#include "file_safety/file_hash.h"
#include "file_safety/link_check.h"
#include "file_safety/temp_file.h"
#include "patch_folder_check.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/text.h"
#include "product/product_names.h"
#include "reference_client.h"
#include "release_signing.h"
#include "server/fetch_manifest.h"

namespace tarvo::staff {
namespace {

// The server folder as it was before: what undoing the publishing puts back.
struct ServerBefore {
    std::optional<std::string> list_text;  // none: there was no list
    bool data_folder_existed = false;
    // Recorded only when a reference client will write a new client manifest.
    std::optional<ClientStoreBefore> client_store;
};

// What is settled about the list before anything is written: the new row, the whole new text, and
// the parsed old list that the reference client is held against.
struct PublishPlan {
    ManifestEntry entry;
    std::string list_text;
    // The list as it was; no entries when there was none.
    Manifest list_before;
};

Result<std::string> archive_name(const std::filesystem::path& archive) {
    const auto metadata = platform::entry_metadata(archive);
    if (!metadata) return failed(with_context(metadata.error(), "patch " + platform::path_to_text(archive)));
    if (metadata->kind != platform::EntryKind::regular_file)
        return failed(fail("patch " + platform::path_to_text(archive) + ": nao e um arquivo"));
    // The name becomes part of a list row, so it must convert to text exactly; path_to_text serves
    // only the messages here.
    const auto name = platform::path_to_exact_text(archive.filename());
    if (!name) return failed(fail("patch " + platform::path_to_text(archive) + ": nome que nao e texto"));
    return *name;
}

// The list as it is and as it will be, read and parsed with the players' program's own reader.
Result<PublishPlan> plan_list(const std::filesystem::path& list_path, const std::optional<std::string>& before,
                              const std::string& name) {
    std::uint64_t next = 1;
    Manifest list_before;
    if (before) {
        // `before` tells that a list exists and gives the text to extend; the entries come from
        // reading the file again through the parser, so a list that does not parse stops the
        // publishing here.
        auto manifest = read_manifest_file(list_path);
        if (!manifest) return failed(with_context(std::move(manifest.error()), "plist.txt atual recusado"));
        list_before = std::move(*manifest);
        for (const ManifestEntry& entry : list_before.entries)
            if (entry.name == name)
                return failed(fail(name + " ja esta na lista com o indice " + std::to_string(entry.index) +
                                   "; um patch publicado nunca e trocado: de outro nome ao novo"));
        // The new index follows the last row: a list that ends at 41 gives 42. Without a list the
        // first patch gets 1.
        next = list_before.entries.back().index + 1;
        // If the last index is the largest 64-bit value, the addition wraps to 0. Taking 1 away
        // wraps back, so the message names that last index.
        if (next == 0) return failed(fail("plist.txt: nao ha indice depois de " + std::to_string(next - 1)));
    }
    std::string text = before.value_or("");
    // Without this feed, a list whose last row has no line end would run into the new row: "41
    // a.thor" and "42 b.thor" would become one line.
    if (!text.empty() && !text.ends_with('\n')) text += "\n";
    text += std::to_string(next) + " " + name + "\n";
    if (text.size() > kManifestSizeLimit) return failed(fail<FailureCode::ManifestSizeLimit>());
    // The complete new text is parsed, not just the added row, so a name the list format does not
    // allow is refused while the server folder is still untouched. The parsed result serves only
    // this test; the text itself is what gets written.
    auto parsed = parse_manifest(text);
    if (!parsed) return failed(with_context(std::move(parsed.error()), "a nova linha de plist.txt seria recusada"));
    return PublishPlan{{name, next}, std::move(text), std::move(list_before)};
}

// There are three outcomes: a failure, an empty optional when there is no list yet, or the list's
// text. undo relies on the difference between the last two, since it deletes a list that did not
// exist and rewrites one that did.
Result<std::optional<std::string>> read_list(const std::filesystem::path& list_path) {
    if (auto no_links = ensure_no_links(list_path); !no_links) return failed(std::move(no_links.error()));
    if (!platform::entry_metadata(list_path)) return std::optional<std::string>{};
    auto text = platform::read_whole_file(list_path);
    if (!text) return failed(with_context(text.error(), "plist.txt"));
    return std::optional<std::string>(std::move(*text));
}

// Copies the archive into place under its name, never over an existing file, and proves the copy.
Status copy_archive(const std::filesystem::path& archive, const std::filesystem::path& data_dir,
                    const std::filesystem::path& target) {
    auto source = platform::File::open_read(archive);
    if (!source) return failed(with_context(source.error(), "patch " + platform::path_to_text(archive)));
    // The temporary file is made in the target's own folder, and the archive's bytes go there
    // first, so a copy that breaks off does not leave a partial file under the published name.
    auto copy = TempFile::create_in(data_dir);
    if (!copy) return failed(std::move(copy.error()));
    if (auto copied = platform::copy_remaining_content(*source, copy->file()); !copied)
        return failed(with_context(copied.error(), "copia do patch"));
    if (auto flushed = copy->flush(); !flushed) return failed(with_context(flushed.error(), "copia do patch"));
    // Both digests are taken by reading the files again from their paths, after the copy is
    // flushed, so they compare what the two files hold now and not the bytes as they passed
    // through the copy.
    auto original_sha = sha256_file(archive);
    if (!original_sha) return failed(std::move(original_sha.error()));
    auto copy_sha = sha256_file(copy->path());
    if (!copy_sha) return failed(std::move(copy_sha.error()));
    if (*copy_sha != *original_sha) return failed(fail("a copia do patch foi lida de volta diferente do original"));
    // Only here does the archive appear under its final name, with its content already proven.
    auto persisted = persist(std::move(*copy), target);
    if (!persisted) return failed(with_context(persisted.error().error, "copia do patch"));
    return {};
}

// Puts the list back as it was and takes the archive away again.
Status undo(const std::filesystem::path& server_dir, const std::filesystem::path& target, const ServerBefore& before) {
    // The store has a record only if a reference client was prepared; without one the publishing
    // writes no client manifest, and there is nothing to restore here.
    if (before.client_store)
        if (auto restored = before.client_store->restore(); !restored)
            return failed(with_context(std::move(restored.error()), std::string(kClientManifestFolder)));
    const std::filesystem::path list_path = server_dir / product::kPatchListFile;
    // The list goes back before the archive is deleted, the reverse of the publishing order, so
    // the new row is gone by the time its file disappears.
    if (before.list_text) {
        if (auto restored = write_file_atomic(list_path, *before.list_text); !restored)
            return failed(std::move(restored.error()));
    } else if (auto removed = platform::delete_file(list_path); !removed && platform::entry_metadata(list_path)) {
        // A failed delete counts only if the list is still there. When the publishing stopped
        // before the list was written, there is nothing to delete and that is the state wanted.
        return failed(with_context(removed.error(), "plist.txt"));
    }
    // The same holds for the archive: if copy_archive failed before its last step, the target does
    // not exist and the undo still succeeds.
    if (auto removed = platform::delete_file(target); !removed && platform::entry_metadata(target))
        return failed(with_context(removed.error(), platform::path_to_text(target)));
    // An empty data folder left behind serves nothing; the list and the patch are back as they were.
    if (!before.data_folder_existed) static_cast<void>(platform::remove_folder(server_dir / "data"));
    return {};
}

Result<std::string> check_published(const PublishRequest& request) {
    // The client manifest is left out of this check because the reference client has not produced
    // the new one yet; check_written_manifest looks at it once it is written.
    auto report = check_patch_folder({.patch_dir = request.server_dir,
                                      .client_dir = std::nullopt,
                                      .legacy_1135_sha256 = request.legacy_1135_sha256,
                                      .client_manifest = false});
    if (!report) return failed(std::move(report.error()));
    // The report is rendered before the verdict is looked at because both outcomes need it: a
    // refusal carries it inside the failure, and a pass returns it for PublishedPatch.
    std::string text = render_patch_folder_report(*report);
    if (!report->passed()) return failed(fail("check-patch recusou a pasta publicada:\n" + text));
    return text;
}

// Describes the folder as it stands and signs that description, so it must run after the archive,
// the list and the client manifest are in place. The release it returns is the very one that was
// signed.
Result<Release> sign_published(const std::filesystem::path& server_dir, const platform::P256KeyPair& key) {
    auto release = describe_release(server_dir);
    if (!release) return failed(std::move(release.error()));
    if (auto signed_release = publish_signed_release(server_dir, *release, key); !signed_release)
        return failed(std::move(signed_release.error()));
    return std::move(*release);
}

std::filesystem::path client_store_dir(const std::filesystem::path& server_dir) {
    return server_dir / platform::path_from_text(kClientManifestFolder);
}

// The manifest just written, checked against its store as check-patch checks it: an object of the
// same digest left damaged in the store by an earlier publishing is not written again.
Result<std::string> check_written_manifest(const std::filesystem::path& server_dir, std::uint64_t index) {
    auto checked = check_published_client_manifest(server_dir, index);
    if (!checked) return failed(std::move(checked.error()));
    // An absent manifest is not a failure for the check itself, but here one has just been
    // written, so finding none means the publishing did not work.
    if (!*checked) return failed(fail("o manifesto gravado nao foi encontrado"));
    std::string text = render_client_manifest_report(**checked);
    if (!(*checked)->passed()) return failed(fail("check-patch recusou o manifesto gravado:\n" + text));
    return text;
}

// The reference client takes the patch as a player's client would, and the manifest is written
// from it and checked. A failure after the client took the patch says so: the client cannot be
// put back.
Result<PublishedClientManifest> follow_with_reference(const PublishRequest& request, const ReferenceClient& client,
                                                      const ManifestEntry& entry, const std::filesystem::path& target,
                                                      std::string& check_report) {
    // The client is given the copy in the data folder, the file whose digest was compared, and not
    // the archive named in the request. A failure here is reported without the client's index,
    // since the client is known to be at the new one only after this call succeeds.
    if (auto updated = update_reference_client(client, target, entry, request.legacy_1135_sha256); !updated)
        return failed(with_context(std::move(updated.error()), "cliente de referencia"));
    // The failures of the steps below go through this wrapper. After patch 42 is applied, the
    // staff read that the client is already at index 42, although the server folder goes back to
    // 41.
    const auto client_updated = [&](Failure failure) {
        return failed(with_context(
            std::move(failure),
            "manifesto do cliente (o cliente de referencia ja esta no indice " + std::to_string(entry.index) + ")"));
    };
    auto manifest = publish_client_manifest(client.game_dir, client_store_dir(request.server_dir), entry.index);
    if (!manifest) return client_updated(std::move(manifest.error()));
    auto checked = check_written_manifest(request.server_dir, entry.index);
    if (!checked) return client_updated(std::move(checked.error()));
    // `check_report` already holds the report of the folder check; the manifest's report is added
    // after it.
    check_report += *checked;
    return std::move(*manifest);
}

// The archive first, then its row: a player never finds a listed patch that is not there yet. The
// signature comes last, over the folder as the check passed it.
Result<PublishedPatch> publish_and_check(const PublishRequest& request, const PublishPlan& plan,
                                         const std::optional<ReferenceClient>& reference,
                                         const std::filesystem::path& data_dir, const std::filesystem::path& target) {
    if (auto copied = copy_archive(request.archive, data_dir, target); !copied)
        return failed(std::move(copied.error()));
    if (auto listed = write_file_atomic(request.server_dir / product::kPatchListFile, plan.list_text); !listed)
        return failed(std::move(listed.error()));
    auto report = check_published(request);
    if (!report) return failed(std::move(report.error()));
    // Built once the folder check has passed. The release and the client manifest stay empty
    // unless their own steps run below.
    PublishedPatch published{plan.entry, std::move(*report), std::nullopt, std::nullopt};
    if (reference) {
        // This comes before the signing, so describe_release finds the new client manifest already
        // in the folder.
        auto manifest = follow_with_reference(request, *reference, plan.entry, target, published.check_report);
        if (!manifest) return failed(std::move(manifest.error()));
        published.client_manifest = std::move(*manifest);
    }
    if (request.signing_key) {
        auto release = sign_published(request.server_dir, *request.signing_key);
        if (!release) {
            // The caller undoes the server folder after a signing failure, but the reference
            // client keeps the patch. The message therefore gives the client's index as well.
            Failure failure = with_context(std::move(release.error()), "release nao assinado");
            if (reference)
                failure = with_context(std::move(failure),
                                       "o cliente de referencia ja esta no indice " + std::to_string(plan.entry.index));
            return failed(std::move(failure));
        }
        published.signed_release = std::move(*release);
    }
    return published;
}

// Checked and locked before the server folder changes, with the client store as it was.
Result<std::optional<ReferenceClient>> prepare_reference(const PublishRequest& request, const PublishPlan& plan,
                                                         ServerBefore& before) {
    // With no reference client, `before.client_store` stays empty and undo leaves the store alone.
    if (!request.reference_dir) return std::optional<ReferenceClient>();
    // The client is held against the old list, not the planned one: if the new patch is to be 42,
    // it must stand at 41 now.
    auto client = prepare_reference_client(*request.reference_dir, plan.list_before);
    if (!client)
        return failed(with_context(std::move(client.error()),
                                   "cliente de referencia " + platform::path_to_text(*request.reference_dir)));
    // The record has to be taken before publish_client_manifest writes into the store, or undo
    // would put back the new content.
    auto store = ClientStoreBefore::record(client_store_dir(request.server_dir));
    if (!store) return failed(with_context(std::move(store.error()), std::string(kClientManifestFolder)));
    before.client_store = std::move(*store);
    return std::optional<ReferenceClient>(std::move(*client));
}

}  // namespace

Result<PublishedPatch> publish_patch(const PublishRequest& request) {
    const auto folder = platform::entry_metadata(request.server_dir);
    if (!folder || folder->kind != platform::EntryKind::directory)
        return failed(fail("pasta do servidor " + platform::path_to_text(request.server_dir) + ": nao e uma pasta"));
    auto name = archive_name(request.archive);
    if (!name) return failed(std::move(name.error()));
    const std::filesystem::path list_path = request.server_dir / product::kPatchListFile;
    auto list_before = read_list(list_path);
    if (!list_before) return failed(std::move(list_before.error()));
    auto plan = plan_list(list_path, *list_before, *name);
    if (!plan) return failed(std::move(plan.error()));

    const std::filesystem::path data_dir = request.server_dir / "data";
    const std::filesystem::path target = data_dir / request.archive.filename();
    if (auto no_links = ensure_no_links(target); !no_links) return failed(std::move(no_links.error()));
    // The list check does not cover this case, since a file can lie in the data folder without a
    // row. It also makes undo's delete correct: as the name was free here, the file that undo
    // removes is the one this publishing put there.
    if (platform::entry_metadata(target))
        return failed(fail(platform::path_to_text(target) + " ja existe; um patch publicado nunca e trocado"));
    // This must come before create_folders below, after which the data folder exists in any case
    // and undo could not tell whether to remove it.
    ServerBefore before{*list_before, platform::entry_metadata(data_dir).has_value(), std::nullopt};
    // The prepared client, with its locks, stays in this variable until the function returns, so
    // it outlives both the publishing and a possible undo.
    auto reference = prepare_reference(request, *plan, before);
    if (!reference) return failed(std::move(reference.error()));
    if (auto created = platform::create_folders(data_dir); !created)
        return failed(with_context(created.error(), "data"));

    // The archive, the list, the manifest and the signature are all written inside this call, so
    // one test of its result is enough to decide on the undo.
    auto published = publish_and_check(request, *plan, *reference, data_dir, target);
    if (!published) {
        // If the undo fails too, the first failure's full text becomes the context of the second,
        // so the staff see both why the publishing stopped and what could not be put back.
        if (auto undone = undo(request.server_dir, target, before); !undone)
            return failed(with_context(std::move(undone.error()),
                                       full_text(published.error()) + "\nE NAO FOI POSSIVEL DESFAZER A PUBLICACAO"));
        return failed(std::move(published.error()));
    }
    return std::move(*published);
}

}  // namespace tarvo::staff
