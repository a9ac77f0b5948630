#pragma once
// The staff's side of the signed release: a key pair for a server's builds, and the signature of
// a patch folder's release with it.

#include <filesystem>
#include <string>

#include "failures/failure.h"
#include "platform/signature.h"
#include "release/release_file.h"

namespace tarvo::staff {

// Makes a P-256 key pair and writes its private key to `key_file`, a new file only its owner may
// read (an existing file is never replaced). Returns the public key as the build setting
// TARVO_RELEASE_PUBLIC_KEY takes it.
Result<std::string> make_signing_key(const std::filesystem::path& key_file);

// The release of a patch folder as it stands: every archive of its "plist.txt" with the size and
// SHA-256 of its file in "data/", and the serial one above that of the folder's current
// "release.txt" (1 when there is none; a current file that does not read is refused), and, when
// the folder publishes "cliente/manifest.jsonl", the manifest's index, size and SHA-256 (a
// manifest that does not read is refused).
Result<Release> describe_release(const std::filesystem::path& server_dir);

// Signs `release` with `key`, proves the signature with the key's public half, and writes
// "release.txt" and "release.txt.sig" into `server_dir`, each atomically. When the second write
// fails, the first file is put back as it was, so a failure changes nothing.
Status publish_signed_release(const std::filesystem::path& server_dir, const Release& release,
                              const platform::P256KeyPair& key);

}  // namespace tarvo::staff
