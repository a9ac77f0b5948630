#pragma once
// Publishing a patch archive into the patch server's folder: the archive goes into "data/", its
// row with the next index at the end of "plist.txt", the folder is then checked as the players'
// program will find it; with the staff's reference client, the patch is applied to it and its
// client manifest written anew into "cliente/"; with the staff's key, the release is signed last.
// Any step that fails leaves the server folder as it was.

#include <filesystem>
#include <optional>
#include <string>

#include "client_check/client_description.h"
#include "failures/failure.h"
#include "platform/signature.h"
#include "release/release_file.h"
#include "server/manifest.h"

namespace tarvo::staff {

struct PublishRequest {
    std::filesystem::path server_dir;
    std::filesystem::path archive;
    // SHA-256 of the verified legacy archive 1135, as the tool is built with.
    std::string legacy_1135_sha256;
    // With a key, the published folder's release is signed with it as the last step.
    std::optional<platform::P256KeyPair> signing_key;
    // With the reference client, the patch is applied to it and the client manifest follows it.
    std::optional<std::filesystem::path> reference_dir;
};

struct PublishedPatch {
    ManifestEntry entry;
    // The check of the published folder, as check-patch prints it; with a reference client,
    // followed by the check of the client manifest written from it.
    std::string check_report;
    // The release signed over the published folder, when a key was given.
    std::optional<Release> signed_release;
    // The manifest written from the reference client, when one was given.
    std::optional<PublishedClientManifest> client_manifest;
};

// Refused before anything changes: an archive name the list does not allow or lists already, an
// archive of that name in "data/" already, a list that does not read. A check that fails undoes
// the publishing and comes back as the failure, with the check's report in it; so does a failed
// update of the reference client (rolled back by its own transaction), manifest, manifest check
// or signing. A reference client is checked before anything changes: it must be at the list's
// newest patch.
Result<PublishedPatch> publish_patch(const PublishRequest& request);

}  // namespace tarvo::staff
