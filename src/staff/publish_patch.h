#pragma once
// Publishing a patch archive into the patch server's folder: the archive goes into "data/", its
// row with the next index at the end of "plist.txt", the folder is then checked as the players'
// program will find it, and, with the staff's key, its release is signed. Any step that fails, the
// check and the signing included, leaves the folder as it was.

#include <filesystem>
#include <optional>
#include <string>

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
};

struct PublishedPatch {
    ManifestEntry entry;
    // The check of the published folder, as check-patch prints it.
    std::string check_report;
    // The release signed over the published folder, when a key was given.
    std::optional<Release> signed_release;
};

// Refused before anything changes: an archive name the list does not allow or lists already, an
// archive of that name in "data/" already, a list that does not read. A check that fails undoes
// the publishing and comes back as the failure, with the check's report in it; so does a signing
// that fails.
Result<PublishedPatch> publish_patch(const PublishRequest& request);

}  // namespace tarvo::staff
