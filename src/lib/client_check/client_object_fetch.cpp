/*
 * Brings one object from the patch server to a proven content file. The size is checked first,
 * then the stream is downloaded to a temporary file, inflated and checked in memory, and deleted;
 * the content is written last, so bytes that failed the proof never reach `content_file`.
 */
#include "client_check/client_object_fetch.h"

#include <span>
#include <utility>

#include "archive_checks/archive_admission.h"
#include "client_check/client_objects.h"
#include "file_safety/atomic_write.h"
#include "platform/file_system.h"
#include "platform/text.h"

namespace tarvo {
namespace {

// One fixed name per downloads folder, so fetches that share the folder must run one after
// another.
constexpr std::string_view kObjectDownload = "client-object.zlib";

}  // namespace

Status fetch_client_object(const ClientObjectFetch& object, HttpClient& client, EventLog& log) {
    // Must come before the proof, which sizes its read and its inflate from `size`.
    if (Status within = check_client_object_limit(object.sha256, object.size); !within) return within;
    const std::filesystem::path stream_file = object.downloads_dir / platform::path_from_text(kObjectDownload);
    // Plain concatenation: `base_url` must already end in "/". A digest starting "ab12" gives
    // "cliente/objetos/ab/ab12..." under it.
    const std::string url = object.base_url + "cliente/" + client_object_path(object.sha256);
    if (Status downloaded = download_file(client, url, stream_file, log, object.retry_pause_step); !downloaded)
        return failed(with_context<FailureCode::ClientObjectDownload>(std::move(downloaded.error()), object.sha256));
    auto content = prove_client_object(stream_file, object.sha256, object.size);
    // The stream is of no use once read; a leftover is replaced by the next download anyway.
    static_cast<void>(platform::delete_file(stream_file));
    // Looked at only after the delete above, so a stream that failed the proof is removed too.
    if (!content) return failed(std::move(content.error()));
    if (auto written = write_file_atomic(object.content_file, std::as_bytes(std::span(*content))); !written)
        return failed(std::move(written.error()));
    return {};
}

}  // namespace tarvo
