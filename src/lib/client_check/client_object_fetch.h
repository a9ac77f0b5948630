#pragma once
// One object of the staff's store fetched for a repair: downloaded with the download rules,
// inflated within the entry limit, and proven to be exactly the content the manifest names
// before it is written where the repair takes it from.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "event_log/event_log.h"
#include "failures/failure.h"
#include "server/download.h"
#include "server/http_client.h"

namespace tarvo {

// What the repair needs of one object: where the store is, the content it must inflate to, and
// the file that then holds that content.
struct ClientObjectFetch {
    // The base URL of the patch server; the store is "cliente/objetos/" under it.
    std::string base_url;
    // The working folder's downloads folder, where the stream waits until it is proven.
    std::filesystem::path downloads_dir;
    std::string sha256;
    std::uint64_t size = 0;
    std::filesystem::path content_file;
    std::chrono::milliseconds retry_pause_step = kRetryPauseStep;
};

// Downloads the object, inflates it and writes the content to `content_file` only when it has
// exactly `size` bytes and the digest `sha256`. Failures: "CLIENT_OBJECT_LIMIT: {sha256}" for a
// size above the entry limit (nothing downloaded), "CLIENT_OBJECT_DOWNLOAD: {sha256}" over the
// download's failure, "CLIENT_OBJECT_MISMATCH: {sha256}" over what is wrong with the stream, and
// the write's failures. The downloaded stream is deleted either way.
Status fetch_client_object(const ClientObjectFetch& object, HttpClient& client, EventLog& log);

}  // namespace tarvo
