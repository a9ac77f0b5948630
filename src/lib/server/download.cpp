#include "server/download.h"

#include <algorithm>
#include <limits>
#include <span>
#include <thread>
#include <vector>

#include "file_safety/disk_space.h"
#include "file_safety/durable_writer.h"
#include "file_safety/link_check.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file_errors.h"
#include "platform/file_system.h"

namespace tarvo {
namespace {

constexpr std::uint64_t kMebibyte = 1048576;

struct Attempt {
    int number;
    std::int64_t start_ms;
};

bool caused_by_access_denied(const Failure& failure) {
    const std::vector<std::int32_t> codes = os_codes(failure);
    return std::ranges::any_of(codes, [](std::int32_t code) { return platform::is_access_denied({code}); });
}

Status report_progress(EventLog& log, const Attempt& attempt, std::uint64_t received, std::uint64_t length) {
    if (auto logged = log_event(log, "download_progress",
                                {{"attempt", attempt.number}, {"bytes", received}, {"expected", length}});
        !logged)
        return logged;
    // The console line is a courtesy to the person waiting; a console that cannot show it does
    // not make the download fail.
    (void)platform::write_standard_output("\rBaixando: " + std::to_string(received / kMebibyte) + " / " +
                                          std::to_string(length / kMebibyte) + " MB   ");
    return {};
}

constexpr DurableWriteCodes kDownloadCodes{
    .create = FailureCode::DownloadTempCreate,
    .write = FailureCode::DownloadDiskWrite,
    .sync = FailureCode::DownloadDiskSync,
    .replace = FailureCode::DownloadReplace,
};

// Reads the body into `writer`, which takes the digest of the received stream as it writes.
Status receive_body(platform::HttpBody& body, std::uint64_t length, DurableWriter& writer, EventLog& log,
                    const Attempt& attempt, std::span<std::byte> buffer) {
    std::uint64_t received = 0;
    std::uint64_t next_progress = kDownloadProgressStep;
    while (true) {
        auto count = body.read(buffer);
        if (!count) return failed(with_context<FailureCode::HttpBodyRead>(fail(count.error().message)));
        if (*count == 0) break;
        if (*count > std::numeric_limits<std::uint64_t>::max() - received) return failed(fail<FailureCode::DownloadOverflow>());
        received += *count;
        if (received > length) return failed(fail<FailureCode::DownloadTooLong>());
        if (auto written = writer.write(buffer.first(*count)); !written) return written;
        if (received >= next_progress) {
            if (auto reported = report_progress(log, attempt, received, length); !reported)
                return failed(std::move(reported.error()));
            next_progress = received + kDownloadProgressStep;
        }
    }
    if (received != length)
        return failed(fail<FailureCode::DownloadIncomplete>(received, length));
    return {};
}

Status attempt_download(HttpClient& client, const std::string& url, const std::filesystem::path& destination,
                        EventLog& log, const Attempt& attempt, const ExpectedContent* expected,
                        std::span<std::byte> buffer) {
    auto response = client.get(url);
    if (!response) return failed(with_context<FailureCode::HttpRequest>(fail(response.error().message)));
    const std::optional<std::uint64_t> length = response->content_length;
    EventDetails response_details{{"attempt", attempt.number}, {"status", response->status}};
    response_details["content_length"] = length ? nlohmann::json(*length) : nlohmann::json(nullptr);
    if (auto logged = log_event(log, "http_response", std::move(response_details)); !logged) return logged;

    if (response->status != 200) return failed(fail<FailureCode::HttpStatus>(response->status));
    if (!length) return failed(fail<FailureCode::HttpLengthMissing>());
    if (*length == 0 || *length > kDownloadLengthLimit)
        return failed(fail<FailureCode::HttpLengthLimit>(*length));
    if (expected != nullptr && *length != expected->size) return failed(fail<FailureCode::ReleasePatchMismatch>());
    const auto parent = platform::parent_folder(destination);
    if (!parent) return failed(fail<FailureCode::DownloadParent>());
    // A bare file name lives in the current folder.
    const std::filesystem::path folder = parent->empty() ? std::filesystem::path(".") : *parent;
    if (auto space = ensure_disk_space(folder, *length + kDiskReserve); !space) return space;
    if (auto links = ensure_no_links(destination); !links) return links;

    auto writer = DurableWriter::create_in(folder, kDownloadCodes);
    if (!writer) return failed(std::move(writer.error()));
    if (auto received = receive_body(response->body, *length, *writer, log, attempt, buffer); !received) return received;
    if (expected != nullptr && writer->written_sha256() != expected->sha256)
        return failed(fail<FailureCode::ReleasePatchMismatch>());
    // What takes the destination's name is proven to be what the server sent; a disk that stored
    // other bytes fails the attempt like any other failed write, and the next attempt starts over.
    auto sha256 = std::move(*writer).publish(destination);
    if (!sha256) return failed(std::move(sha256.error()));
    const std::int64_t duration_ms = std::max<std::int64_t>(0, platform::monotonic_ms() - attempt.start_ms);
    return log_event(log, "download_complete",
                     {{"attempt", attempt.number}, {"bytes", *length}, {"duration_ms", duration_ms}, {"sha256", *sha256}});
}

Status download_with_retries(HttpClient& client, const std::string& url, const std::filesystem::path& destination,
                             EventLog& log, const ExpectedContent* expected, std::chrono::milliseconds retry_pause_step) {
    std::vector<std::byte> buffer(kDownloadReadChunk);
    for (int number = 1;; ++number) {
        const Attempt attempt{number, platform::monotonic_ms()};
        if (auto logged = log_event(log, "download_start", {{"attempt", number}, {"url", url}}); !logged) return logged;
        Status outcome = attempt_download(client, url, destination, log, attempt, expected, buffer);
        if (outcome) return outcome;
        if (auto logged = log_failure(log, "download_failure", outcome.error()); !logged) return logged;
        if (caused_by_access_denied(outcome.error())) return outcome;
        if (number == kDownloadAttempts) return failed(with_context<FailureCode::DownloadRetriesExhausted>(std::move(outcome.error())));
        std::this_thread::sleep_for(number * retry_pause_step);
    }
}

}  // namespace

Status download_file(HttpClient& client, const std::string& url, const std::filesystem::path& destination,
                     EventLog& log, std::chrono::milliseconds retry_pause_step) {
    return download_with_retries(client, url, destination, log, nullptr, retry_pause_step);
}

Status download_file(HttpClient& client, const std::string& url, const std::filesystem::path& destination,
                     EventLog& log, const ExpectedContent& expected, std::chrono::milliseconds retry_pause_step) {
    return download_with_retries(client, url, destination, log, &expected, retry_pause_step);
}

}  // namespace tarvo
