#include "server/download.h"

#include <algorithm>
#include <limits>
#include <optional>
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
#include "server/download_attempts.h"
#include "server/part_file.h"
#include "server/range_answer.h"

namespace tarvo {
namespace {

constexpr std::uint64_t kMebibyte = 1048576;

struct Attempt {
    int number;
    std::int64_t start_ms;
};

constexpr DurableWriteCodes kDownloadCodes{
    .create = FailureCode::DownloadTempCreate,
    .write = FailureCode::DownloadDiskWrite,
    .sync = FailureCode::DownloadDiskSync,
    .replace = FailureCode::DownloadReplace,
};

// Where one download stands between its attempts. A download of the whole file writes a
// temporary file that goes with its attempt; a resumable one writes the part file beside the
// destination and keeps it, with the digest of its bytes, for the next attempt and the next run.
struct DownloadState {
    const std::string& url;
    const std::filesystem::path& destination;
    const ExpectedContent* expected;
    const DownloadKind kind;

    // The file being written. A part file without a writer (left by an earlier run, or complete
    // and continued before its last byte) is continued by a new writer, which takes the digest of
    // its `kept` bytes again from the disk.
    std::optional<DurableWriter> writer = std::nullopt;
    std::uint64_t kept = 0;
    // The length the first answer announced and the validator it gave; a range request is made
    // only with both and bytes kept.
    std::uint64_t length = 0;
    std::optional<std::string> validator = std::nullopt;
    // Bytes the current attempt added to those kept, and kept still.
    std::uint64_t new_bytes = 0;

    std::uint64_t kept_bytes() const { return writer ? writer->written_size() : kept; }

    bool may_resume() const { return kind == DownloadKind::resumable && kept_bytes() > 0 && validator.has_value(); }

    // Everything kept goes: the part file and its sidecar are removed.
    void discard() {
        writer.reset();
        kept = 0;
        new_bytes = 0;
        validator.reset();
        if (kind == DownloadKind::resumable) remove_part(destination);
    }

    // The writer goes; the part file stays, to be continued from the disk.
    void close_part() {
        kept = kept_bytes();
        writer.reset();
    }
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

// Reads the body into `writer` after the bytes it holds; the writer takes the digest of the
// stream as it writes, so that a failed attempt leaves it continuing exactly where it ended.
Status receive_body(platform::HttpBody& body, std::uint64_t length, DurableWriter& writer, EventLog& log,
                    const Attempt& attempt, std::span<std::byte> buffer) {
    std::uint64_t next_progress = writer.written_size() + kDownloadProgressStep;
    while (true) {
        auto count = body.read(buffer);
        if (!count) return failed(with_context<FailureCode::HttpBodyRead>(fail(count.error().message)));
        if (*count == 0) break;
        const std::uint64_t kept = writer.written_size();
        if (*count > std::numeric_limits<std::uint64_t>::max() - kept)
            return failed(fail<FailureCode::DownloadOverflow>());
        const std::uint64_t received = kept + *count;
        if (received > length) return failed(fail<FailureCode::DownloadTooLong>());
        if (auto written = writer.write(buffer.first(*count)); !written) return written;
        if (received >= next_progress) {
            if (auto reported = report_progress(log, attempt, received, length); !reported)
                return failed(std::move(reported.error()));
            next_progress = received + kDownloadProgressStep;
        }
    }
    if (writer.written_size() != length)
        return failed(fail<FailureCode::DownloadIncomplete>(writer.written_size(), length));
    return {};
}

// A new file for the whole body of `response`: a temporary file, or a part file (any old one
// removed) whose sidecar is written at once when the answer gave a validator.
Status start_file(DownloadState& state, const std::filesystem::path& folder, const platform::HttpResponse& response) {
    state.discard();
    state.length = *response.content_length;
    if (state.kind == DownloadKind::whole) {
        auto writer = DurableWriter::create_in(folder, kDownloadCodes);
        if (!writer) return failed(std::move(writer.error()));
        state.writer = std::move(*writer);
        return {};
    }
    auto writer = DurableWriter::create_part(part_path(state.destination), kDownloadCodes);
    if (!writer) return failed(std::move(writer.error()));
    state.writer = std::move(*writer);
    state.validator = resume_validator(response);
    // Without its sidecar the part is only continued within this run; the next run starts over.
    if (state.validator) (void)save_part_sidecar(state.destination, {state.url, state.length, *state.validator, 0});
    return {};
}

// The part file continued after its kept bytes: by its writer, or by a new one that takes their
// digest from the disk.
Status continue_file(DownloadState& state) {
    if (state.writer) return {};
    auto writer = DurableWriter::continue_part(part_path(state.destination), state.kept, kDownloadCodes);
    if (!writer) {
        state.discard();
        return failed(std::move(writer.error()));
    }
    state.writer = std::move(*writer);
    return {};
}

// What a download that ends without its file leaves for the next run: the part's sidecar records
// the bytes kept, once they are on the disk. Within the run they are kept as they are, with their
// digest, and are flushed with the rest of the file.
void keep_for_next_run(DownloadState& state) {
    if (state.kind == DownloadKind::whole || !state.validator || !state.writer) return;
    if (state.writer->flush())
        (void)save_part_sidecar(state.destination, {state.url, state.length, *state.validator, state.kept_bytes()});
}

// The request of an attempt: the rest of the part file when it may be continued, else the whole.
Result<std::optional<platform::HttpRangeRequest>> range_to_ask(DownloadState& state, EventLog& log,
                                                               const Attempt& attempt) {
    if (!state.may_resume()) return std::nullopt;
    if (state.kept_bytes() == state.length) {
        // A complete part that was never renamed into place: its last byte is asked for again, so
        // that the server confirms the file is still the one the part holds.
        state.close_part();
        state.kept = state.length - 1;
    }
    if (auto logged =
            log_event(log, "download_resumed",
                      {{"attempt", attempt.number}, {"offset", state.kept_bytes()}, {"validator", *state.validator}});
        !logged)
        return failed(std::move(logged.error()));
    return platform::HttpRangeRequest{state.kept_bytes(), *state.validator};
}

// Whether `response` continues the kept bytes; an answer that does not line up with them
// discards them (see RangeAnswer).
Result<bool> continues_kept(DownloadState& state, const platform::HttpRangeRequest& range,
                            const platform::HttpResponse& response) {
    switch (judge_range_answer(response, range.offset, state.length, range.validator)) {
        case RangeAnswer::continues: return true;
        case RangeAnswer::whole_file: state.discard(); return false;
        case RangeAnswer::mismatch:
            state.discard();
            if (response.status != 206) return failed(fail<FailureCode::HttpStatus>(response.status));
            return failed(fail<FailureCode::DownloadRangeMismatch>());
        case RangeAnswer::other_status: break;
    }
    return failed(fail<FailureCode::HttpStatus>(response.status));
}

// Fails unless a whole answer announces a length the download may take.
Status check_whole_answer(const platform::HttpResponse& response, const ExpectedContent* expected) {
    const std::optional<std::uint64_t> length = response.content_length;
    if (response.status != 200) return failed(fail<FailureCode::HttpStatus>(response.status));
    if (!length) return failed(fail<FailureCode::HttpLengthMissing>());
    if (*length == 0 || *length > kDownloadLengthLimit) return failed(fail<FailureCode::HttpLengthLimit>(*length));
    if (expected != nullptr && *length != expected->size) return failed(fail<FailureCode::ReleasePatchMismatch>());
    return {};
}

// The received file takes the destination's name, proven to be what the server sent; a disk that
// stored other bytes fails the attempt like any other failed write. Returns its SHA-256.
Result<std::string> finish_file(DownloadState& state) {
    DurableWriter& writer = *state.writer;
    if (state.expected != nullptr && writer.written_sha256() != state.expected->sha256) {
        state.discard();
        return failed(fail<FailureCode::ReleasePatchMismatch>());
    }
    auto sha256 = std::move(writer).publish(state.destination);
    // Whatever stopped it, the next attempt starts over.
    state.discard();
    return sha256;
}

Status attempt_download(HttpClient& client, DownloadState& state, EventLog& log, const Attempt& attempt,
                        std::span<std::byte> buffer) {
    state.new_bytes = 0;
    auto range = range_to_ask(state, log, attempt);
    if (!range) return failed(std::move(range.error()));
    auto response = client.get(state.url, *range);
    if (!response) return failed(with_context<FailureCode::HttpRequest>(fail(response.error().message)));
    const std::optional<std::uint64_t> length = response->content_length;
    EventDetails response_details{{"attempt", attempt.number}, {"status", response->status}};
    response_details["content_length"] = length ? nlohmann::json(*length) : nlohmann::json(nullptr);
    if (auto logged = log_event(log, "http_response", std::move(response_details)); !logged) return logged;

    bool continues = false;
    if (*range) {
        auto judged = continues_kept(state, **range, *response);
        if (!judged) return failed(std::move(judged.error()));
        continues = *judged;
    }
    if (!continues)
        if (auto checked = check_whole_answer(*response, state.expected); !checked) return checked;
    const auto parent = platform::parent_folder(state.destination);
    if (!parent) return failed(fail<FailureCode::DownloadParent>());
    // A bare file name lives in the current folder.
    const std::filesystem::path folder = parent->empty() ? std::filesystem::path(".") : *parent;
    const std::uint64_t still_to_come = continues ? state.length - state.kept_bytes() : *length;
    if (auto space = ensure_disk_space(folder, still_to_come + kDiskReserve); !space) return space;
    if (auto links = ensure_no_links(state.destination); !links) return links;

    if (auto opened = continues ? continue_file(state) : start_file(state, folder, *response); !opened) return opened;
    const std::uint64_t first_new = state.writer->written_size();
    Status received = receive_body(response->body, state.length, *state.writer, log, attempt, buffer);
    state.new_bytes = state.writer->written_size() - first_new;
    if (!received) return received;
    auto sha256 = finish_file(state);
    if (!sha256) return failed(std::move(sha256.error()));
    const std::int64_t duration_ms = std::max<std::int64_t>(0, platform::monotonic_ms() - attempt.start_ms);
    return log_event(
        log, "download_complete",
        {{"attempt", attempt.number}, {"bytes", state.length}, {"duration_ms", duration_ms}, {"sha256", *sha256}});
}

// The part an earlier run kept for this URL, to be continued; nothing kept otherwise.
void take_kept_part(DownloadState& state) {
    std::optional<KeptPart> kept = find_kept_part(state.destination, state.url);
    if (!kept) return;
    // A part of another length than the release signs is of no use.
    if (state.expected != nullptr && kept->sidecar.length != state.expected->size)
        return remove_part(state.destination);
    state.kept = kept->size;
    state.length = kept->sidecar.length;
    state.validator = std::move(kept->sidecar.validator);
}

Status attempt_until_done(HttpClient& client, DownloadState& state, EventLog& log,
                          std::chrono::milliseconds retry_pause_step) {
    std::vector<std::byte> buffer(kDownloadReadChunk);
    DownloadAttempts attempts;
    for (int number = 1;; ++number) {
        const Attempt attempt{number, platform::monotonic_ms()};
        if (auto logged = log_event(log, "download_start", {{"attempt", number}, {"url", state.url}}); !logged)
            return logged;
        Status outcome = attempt_download(client, state, log, attempt, buffer);
        if (outcome) return outcome;
        // A whole file's temporary file goes with its attempt; only bytes kept for the next
        // attempt count as progress.
        if (state.kind == DownloadKind::whole) state.writer.reset();
        const std::uint64_t new_bytes = state.kind == DownloadKind::resumable ? state.new_bytes : 0;
        if (auto logged = log_failure(log, "download_failure", outcome.error()); !logged) return logged;
        if (caused_by_access_denied(outcome.error())) return outcome;
        if (!attempts.another_after_failure(new_bytes))
            return failed(with_context<FailureCode::DownloadRetriesExhausted>(std::move(outcome.error())));
        std::this_thread::sleep_for(number * retry_pause_step);
    }
}

Status download_with_retries(HttpClient& client, const std::string& url, const std::filesystem::path& destination,
                             EventLog& log, const ExpectedContent* expected, std::chrono::milliseconds retry_pause_step,
                             DownloadKind kind) {
    DownloadState state{url, destination, expected, kind};
    if (kind == DownloadKind::resumable) take_kept_part(state);
    Status outcome = attempt_until_done(client, state, log, retry_pause_step);
    if (!outcome) keep_for_next_run(state);
    return outcome;
}

}  // namespace

Status download_file(HttpClient& client, const std::string& url, const std::filesystem::path& destination,
                     EventLog& log, std::chrono::milliseconds retry_pause_step, DownloadKind kind) {
    return download_with_retries(client, url, destination, log, nullptr, retry_pause_step, kind);
}

Status download_file(HttpClient& client, const std::string& url, const std::filesystem::path& destination,
                     EventLog& log, const ExpectedContent& expected, std::chrono::milliseconds retry_pause_step,
                     DownloadKind kind) {
    return download_with_retries(client, url, destination, log, &expected, retry_pause_step, kind);
}

}  // namespace tarvo
