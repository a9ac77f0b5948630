/*
 * Gets the patch list onto the disk and turns it into a Manifest. fetch_manifest downloads it,
 * then hands the saved path to read_manifest_file, which checks size and encoding before
 * parse_manifest sees the text.
 */
#include "server/fetch_manifest.h"

#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/text.h"
#include "product/product_names.h"

namespace tarvo {

Result<Manifest> read_manifest_file(const std::filesystem::path& path) {
    auto metadata = platform::entry_metadata(path);
    if (!metadata) return failed(fail_os(metadata.error()));
    // Checked from the metadata, before the read, so that an oversized file is not loaded into
    // memory.
    if (metadata->size > kManifestSizeLimit) return failed(fail<FailureCode::ManifestSizeLimit>());
    auto text = platform::read_whole_file(path);
    if (!text) return failed(with_context<FailureCode::ManifestUtf8>(text.error()));
    if (!platform::is_valid_utf8(*text))
        return failed(with_context<FailureCode::ManifestUtf8>(fail("stream did not contain valid UTF-8")));
    return parse_manifest(*text);
}

Result<Manifest> fetch_manifest(HttpClient& client, std::string_view base_url, const std::filesystem::path& repair_dir,
                                EventLog& log, std::chrono::milliseconds retry_pause_step) {
    const std::filesystem::path destination = repair_dir / product::kDownloadsFolder / product::kPatchListFile;
    // The two parts are joined as they are, so base_url must bring its own trailing slash.
    if (auto downloaded = download_file(client, std::string(base_url) + std::string(product::kPatchListFile),
                                        destination, log, retry_pause_step);
        !downloaded)
        return failed(std::move(downloaded.error()));

    return read_manifest_file(destination);
}

}  // namespace tarvo
