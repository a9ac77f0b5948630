#pragma once
// The stage of a run, right after the patch list, that fetches the staff's signed release and
// holds the list and the server to it. Only a program built with a release key runs it.

#include <chrono>
#include <filesystem>
#include <string_view>

#include "event_log/event_log.h"
#include "failures/failure.h"
#include "platform/signature.h"
#include "release/release_file.h"
#include "server/download.h"
#include "server/http_client.h"
#include "server/manifest.h"

namespace tarvo {

// Downloads `base_url` + "release.txt" and "release.txt.sig" into "downloads/" of `repair_dir`
// ("RELEASE_DOWNLOAD: {file}" over a failed download or read), checks the signature with `key`,
// reads the release, checks that `manifest` agrees with it and that its serial is not below the
// one kept in `repair_dir`, then keeps the new serial. Writes "release_verified" with the serial,
// or "release_rejected" with the failure, which is returned; nothing but the downloads folder and
// the kept serial is touched, and the serial only for a release that passed every check.
Result<Release> fetch_signed_release(HttpClient& client, std::string_view base_url,
                                     const std::filesystem::path& repair_dir, const platform::P256PublicKey& key,
                                     const Manifest& manifest, EventLog& log,
                                     std::chrono::milliseconds retry_pause_step = kRetryPauseStep);

}  // namespace tarvo
