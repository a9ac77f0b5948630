/*
 * Reads the client manifest out of a server folder, telling a folder without one from a manifest
 * that cannot be read or is too large.
 */
#include "published_client_manifest.h"

#include "client_check/client_description.h"
#include "client_check/client_manifest.h"
#include "platform/file.h"
#include "platform/file_errors.h"
#include "platform/text.h"

namespace tarvo::staff {

std::string published_client_manifest_name() {
    return std::string(kClientManifestFolder) + "/" + std::string(kClientManifestFile);
}

Result<std::optional<std::string>> read_published_client_manifest(const std::filesystem::path& server_dir) {
    const std::filesystem::path path =
        server_dir / platform::path_from_text(kClientManifestFolder) / platform::path_from_text(kClientManifestFile);
    auto bytes = platform::read_whole_file_up_to(path, kClientManifestLimit);
    if (!bytes) {
        if (platform::is_not_found(bytes.error())) return std::optional<std::string>();
        return failed(with_context(bytes.error(), published_client_manifest_name()));
    }
    // The read succeeded but gave no bytes, which means the file is larger than
    // kClientManifestLimit. It is a failure and must not be confused with the absent manifest
    // above.
    if (!*bytes)
        return failed(with_context(fail<FailureCode::ClientManifestSizeLimit>(), published_client_manifest_name()));
    return std::move(*bytes);
}

}  // namespace tarvo::staff
