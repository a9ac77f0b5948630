#pragma once
// One file from the patch server into the downloads folder, with retries.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "event_log/event_log.h"
#include "failures/failure.h"
#include "server/http_client.h"

namespace tarvo {

// The pause after failed attempt n is n steps. Tests pass a shorter step.
inline constexpr std::chrono::milliseconds kRetryPauseStep{250};
// Accepted announced lengths: 1 byte to 2 GiB.
inline constexpr std::uint64_t kDownloadLengthLimit = 2147483648;
inline constexpr std::size_t kDownloadReadChunk = 131072;
inline constexpr std::uint64_t kDownloadProgressStep = 8388608;

enum class DownloadKind {
    // The whole file in every attempt (the patch list).
    whole,
    // Continued from the bytes kept: within the run by the next attempt, across runs from the part
    // file "<name>.part" and its sidecar "<name>.part.json" beside `destination` (part_file.h). An
    // attempt asks for the rest with a range request validated by the file's strong ETag (else its
    // Last-Modified date) and takes only a partial answer that continues the kept bytes exactly;
    // the "download_resumed" event records the offset and the validator. An attempt that kept at
    // least 1 MiB of new bytes does not use up one of the three tries, up to 20 attempts in all.
    resumable,
};

// Streams the body of `url` into a temporary file beside `destination` (whose folder must exist),
// checks it against the announced length, flushes it, reads it back against the SHA-256 of the
// received stream ("DOWNLOAD_DISK_WRITE" when the disk holds other bytes) and renames it over
// `destination`; a failed
// attempt leaves `destination` as it was. Every step is logged ("download_start", "http_response",
// "download_progress", "download_complete", "download_failure"), progress is shown every 8 MiB.
// Up to three attempts (see DownloadKind for those of a resumable download); a failure caused by
// access denied is returned at once, and the last failure comes back as
// "DOWNLOAD_RETRIES_EXHAUSTED" over it.
Status download_file(HttpClient& client, const std::string& url, const std::filesystem::path& destination,
                     EventLog& log, std::chrono::milliseconds retry_pause_step = kRetryPauseStep,
                     DownloadKind kind = DownloadKind::whole);

// What a file must be, known before it is fetched: its size and SHA-256.
struct ExpectedContent {
    std::uint64_t size;
    std::string sha256;
};

// The same, and the body must be exactly `expected`: another announced length fails the attempt
// before the body is read, another digest after it, before the file takes its name
// ("RELEASE_PATCH_MISMATCH"); such an attempt is retried like a damaged transfer, from the start.
// Resumed, the whole file is held to `expected`: a part of another announced length is not
// continued, and the digest is that of every byte, the kept ones with the new.
Status download_file(HttpClient& client, const std::string& url, const std::filesystem::path& destination,
                     EventLog& log, const ExpectedContent& expected,
                     std::chrono::milliseconds retry_pause_step = kRetryPauseStep,
                     DownloadKind kind = DownloadKind::whole);

}  // namespace tarvo
