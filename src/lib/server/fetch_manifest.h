#pragma once
// Fetching the official patch list into the working folder and reading it.

#include <chrono>
#include <filesystem>
#include <string_view>

#include "event_log/event_log.h"
#include "failures/failure.h"
#include "server/download.h"
#include "server/http_client.h"
#include "server/manifest.h"

namespace tarvo {

// Reads a patch list file: at most 1,048,576 bytes ("MANIFEST_SIZE_LIMIT"), UTF-8
// ("MANIFEST_UTF8"), then the list's own rules. A file whose metadata cannot be read is the plain
// system error.
Result<Manifest> read_manifest_file(const std::filesystem::path& path);

// Downloads `base_url` + "plist.txt" into "downloads/plist.txt" of `repair_dir` (download
// failures come back unchanged) and reads it with `read_manifest_file`. The file stays in the
// downloads folder.
Result<Manifest> fetch_manifest(HttpClient& client, std::string_view base_url, const std::filesystem::path& repair_dir,
                                EventLog& log, std::chrono::milliseconds retry_pause_step = kRetryPauseStep);

}  // namespace tarvo
