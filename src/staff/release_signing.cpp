/*
 * Turns a patch folder into a signed release in separate steps: making a key file, describing the
 * folder, and publishing that description with its signature. Describing only reads; it gathers
 * the listed archives, the client manifest if one is published, and the next serial. Publishing
 * checks its own signature before it touches either release file. The steps share no state in
 * memory: the serial passes from one release to the next through the release file in the folder.
 */
#include "release_signing.h"

#include "client_check/client_manifest.h"
#include "file_safety/atomic_write.h"
#include "file_safety/file_hash.h"
#include "platform/file.h"
#include "platform/file_errors.h"
#include "platform/file_system.h"
#include "platform/owner_only_file.h"
#include "platform/sha256.h"
#include "platform/text.h"
#include "product/product_names.h"
#include "published_client_manifest.h"
#include "release/release_check.h"
#include "release/release_key.h"
#include "release/signature_der.h"
#include "server/fetch_manifest.h"
#include "signing_key_file.h"

namespace tarvo::staff {
namespace {

// The folder's current release file, or nothing when it has none.
Result<std::optional<std::string>> current_release_text(const std::filesystem::path& server_dir) {
    auto content = platform::read_whole_file_up_to(server_dir / kReleaseFile, kReleaseSizeLimit);
    if (!content) {
        // A missing file is the normal state before the first release, so it becomes an empty
        // optional. Other read errors stay failures; otherwise an unreadable release would look
        // like none and the serial would start over at 1.
        if (platform::is_not_found(content.error())) return std::optional<std::string>();
        return failed(fail_os(content.error()));
    }
    if (!*content) return failed(fail<FailureCode::ReleaseSizeLimit>());
    return std::move(*content);
}

// The index and name come from the list entry, the size and digest from the file in the data
// folder, so a listed archive that is missing there fails the whole description.
Result<ReleasePatch> describe_patch(const std::filesystem::path& server_dir, const ManifestEntry& entry) {
    const std::filesystem::path archive = server_dir / "data" / entry.name;
    auto metadata = platform::entry_metadata(archive);
    if (!metadata) return failed(with_context(fail_os(metadata.error()), "data/" + entry.name));
    auto sha256 = sha256_file(archive);
    if (!sha256) return failed(std::move(sha256.error()));
    return ReleasePatch{entry.index, entry.name, metadata->size, std::move(*sha256)};
}

// The client manifest the folder publishes, read as strictly as a player's program reads it: its
// index, size and digest, for the release's last line. A folder without one has none.
Result<std::optional<ReleaseClientManifest>> describe_client_manifest(const std::filesystem::path& server_dir) {
    auto bytes = read_published_client_manifest(server_dir);
    if (!bytes) return failed(std::move(bytes.error()));
    if (!*bytes) return std::optional<ReleaseClientManifest>();
    auto manifest = read_client_manifest(**bytes);
    if (!manifest) return failed(with_context(std::move(manifest.error()), published_client_manifest_name()));
    // Size and digest are taken from the same bytes that were just parsed, so the three values
    // describe one reading of the file.
    return std::optional<ReleaseClientManifest>(
        ReleaseClientManifest{manifest->index, (*bytes)->size(), platform::sha256_hex(**bytes)});
}

}  // namespace

Result<std::string> make_signing_key(const std::filesystem::path& key_file) {
    auto key = platform::generate_p256_key_pair();
    if (!key) return failed(fail(std::move(key.error().message)));
    // The public key is returned only after the private key is on disk, so a failed write never
    // yields a public key without its key file.
    if (auto written = platform::write_owner_only_file(key_file, signing_key_pem(*key)); !written)
        return failed(fail_os(written.error()));
    return public_key_hex(key->public_key);
}

Result<Release> describe_release(const std::filesystem::path& server_dir) {
    auto manifest = read_manifest_file(server_dir / product::kPatchListFile);
    if (!manifest) return failed(std::move(manifest.error()));
    auto current = current_release_text(server_dir);
    if (!current) return failed(with_context(std::move(current.error()), std::string(kReleaseFile) + " atual"));
    std::uint64_t serial = 0;
    if (*current) {
        auto release = parse_release(**current);
        if (!release) return failed(with_context(std::move(release.error()), std::string(kReleaseFile) + " atual"));
        serial = release->serial;
    }
    // Checked before the addition below, so the new serial cannot pass the maximum. With no
    // current release the serial is 0 and the new one 1; after 41 comes 42.
    if (serial == kReleaseSerialMax) return failed(fail("o serial do release chegou ao maximo"));
    Release release{serial + 1, {}, std::nullopt};
    for (const ManifestEntry& entry : manifest->entries) {
        auto patch = describe_patch(server_dir, entry);
        if (!patch) return failed(std::move(patch.error()));
        release.patches.push_back(std::move(*patch));
    }
    auto client_manifest = describe_client_manifest(server_dir);
    if (!client_manifest) return failed(std::move(client_manifest.error()));
    release.client_manifest = std::move(*client_manifest);
    return release;
}

Status publish_signed_release(const std::filesystem::path& server_dir, const Release& release,
                              const platform::P256KeyPair& key) {
    const std::string text = render_release(release);
    auto signature = platform::sign_p256_sha256(key, std::as_bytes(std::span(text)));
    if (!signature) return failed(fail(std::move(signature.error().message)));
    const std::string der = write_der_signature(*signature);
    // What a player's program will check, checked here first: a key file whose halves do not
    // belong together fails now rather than on every player's machine.
    auto proven = verify_release(text, der, key.public_key);
    if (!proven) return failed(std::move(proven.error()));
    // The verified text must parse back to the very values given, which catches a field that
    // rendering and parsing do not treat alike.
    if (*proven != release) return failed(fail("o release assinado nao se le de volta igual"));

    // Read before the first write, because that write replaces the text the rollback below needs.
    // A current release that cannot be read stops here, with both files untouched.
    auto previous = current_release_text(server_dir);
    if (!previous) return failed(std::move(previous.error()));
    if (auto written = write_file_atomic(server_dir / kReleaseFile, text); !written)
        return failed(std::move(written.error()));
    if (auto written = write_file_atomic(server_dir / kReleaseSignatureFile, der); !written) {
        // The release without its signature would be refused by every player; the one before is
        // put back, so the folder serves what it served before.
        if (*previous)
            static_cast<void>(write_file_atomic(server_dir / kReleaseFile, **previous));
        else
            static_cast<void>(platform::delete_file(server_dir / kReleaseFile));
        return failed(std::move(written.error()));
    }
    return {};
}

}  // namespace tarvo::staff
