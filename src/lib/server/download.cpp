#include "server/download.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <span>
#include <thread>
#include <variant>
#include <vector>

#include "file_safety/disk_space.h"
#include "file_safety/file_hash.h"
#include "file_safety/link_check.h"
#include "file_safety/temp_file.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file_errors.h"
#include "platform/file_system.h"
#include "platform/sha256.h"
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

// Where one download stands between its attempts. A download of the whole file only writes a
// temporary file that goes with its attempt; a resumable one writes the part file beside the
// destination and keeps it, with the digest of its bytes, for the next attempt and the next run.
struct DownloadState {
    const std::string& url;
    const std::filesystem::path& destination;
    const DownloadKind kind;

    // The file being written: a temporary file, or the open part file.
    std::variant<std::monostate, TempFile, platform::File> file = {};
    // Bytes of the part file that continue the stream, the length the first answer announced and
    // the validator it gave; a range request is made only with all three.
    std::uint64_t kept = 0;
    std::uint64_t length = 0;
    std::optional<std::string> validator = {};
    // The digest of the `kept` bytes; nothing when it was lost (a new run, a failed flush).
    std::optional<platform::Sha256> digest = {};
    // Bytes the current attempt added to those kept.
    std::uint64_t new_bytes = 0;

    bool may_resume() const { return kind == DownloadKind::resumable && kept > 0 && validator.has_value(); }

    platform::File& open_file() {
        if (auto* temp = std::get_if<TempFile>(&file)) return temp->file();
        return std::get<platform::File>(file);
    }

    // Everything kept goes: the part file and its sidecar are removed.
    void discard() {
        file = std::monostate{};
        kept = 0;
        new_bytes = 0;
        validator.reset();
        digest.reset();
        if (kind == DownloadKind::resumable) remove_part(destination);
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

// The digest of the first `state.kept` bytes of the open part file, read from the disk when the
// one taken from the stream was lost; the file is left positioned after them.
Status restore_digest(DownloadState& state, std::span<std::byte> buffer) {
    platform::File& file = state.open_file();
    if (!state.digest) {
        platform::Sha256 digest;
        if (auto at_start = file.seek(0); !at_start) return failed(with_context<FailureCode::DownloadDiskWrite>(at_start.error()));
        for (std::uint64_t left = state.kept; left > 0;) {
            auto count = file.read(buffer.first(static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()))));
            if (!count) return failed(with_context<FailureCode::DownloadDiskWrite>(count.error()));
            if (*count == 0) return failed(fail<FailureCode::DownloadIncomplete>(state.kept - left, state.length));
            digest.update(buffer.first(*count));
            left -= *count;
        }
        state.digest = std::move(digest);
    }
    if (auto positioned = file.seek(state.kept); !positioned)
        return failed(with_context<FailureCode::DownloadDiskWrite>(positioned.error()));
    return {};
}

// Reads the body into the open file after the kept bytes; each byte written is kept (and hashed)
// before the next read, so that a failed attempt leaves `state` continuing exactly where it ended.
Status receive_body(platform::HttpBody& body, DownloadState& state, EventLog& log, const Attempt& attempt,
                    std::span<std::byte> buffer) {
    platform::File& file = state.open_file();
    platform::Sha256& digest = *state.digest;
    std::uint64_t next_progress = state.kept + kDownloadProgressStep;
    while (true) {
        auto count = body.read(buffer);
        if (!count) return failed(with_context<FailureCode::HttpBodyRead>(fail(count.error().message)));
        if (*count == 0) break;
        if (*count > std::numeric_limits<std::uint64_t>::max() - state.kept) return failed(fail<FailureCode::DownloadOverflow>());
        const std::uint64_t received = state.kept + *count;
        if (received > state.length) return failed(fail<FailureCode::DownloadTooLong>());
        const auto bytes = buffer.first(*count);
        if (auto written = file.write_all(bytes); !written)
            return failed(with_context<FailureCode::DownloadDiskWrite>(written.error()));
        digest.update(bytes);
        state.kept = received;
        state.new_bytes += *count;
        if (received >= next_progress) {
            if (auto reported = report_progress(log, attempt, received, state.length); !reported)
                return failed(std::move(reported.error()));
            next_progress = received + kDownloadProgressStep;
        }
    }
    if (state.kept != state.length) return failed(fail<FailureCode::DownloadIncomplete>(state.kept, state.length));
    return {};
}

// A new file for the whole body: a temporary file, or a part file (any old one removed) whose
// sidecar is written at once when the answer gave a validator.
Status start_file(DownloadState& state, const std::filesystem::path& folder, const platform::HttpResponse& response) {
    state.discard();
    state.length = *response.content_length;
    state.digest.emplace();
    if (state.kind == DownloadKind::whole) {
        auto temp_file = TempFile::create_in(folder);
        if (!temp_file) return failed(with_context<FailureCode::DownloadTempCreate>(std::move(temp_file.error())));
        state.file = std::move(*temp_file);
        return {};
    }
    auto part = platform::File::create_new(part_path(state.destination), false);
    if (!part) return failed(with_context<FailureCode::DownloadTempCreate>(part.error()));
    state.file = std::move(*part);
    state.validator = resume_validator(response);
    // Without its sidecar the part is only continued within this run; the next run starts over.
    if (state.validator) (void)save_part_sidecar(state.destination, {state.url, state.length, *state.validator, 0});
    return {};
}

// What a failed attempt leaves for the next one: the sidecar of a part file records the bytes
// kept, once they are on the disk. A part that cannot be flushed is not counted on.
void keep_after_failure(DownloadState& state) {
    if (state.kind == DownloadKind::whole) {
        state.file = std::monostate{};
        state.kept = 0;
        state.new_bytes = 0;
        state.digest.reset();
        return;
    }
    if (!state.validator || std::holds_alternative<std::monostate>(state.file)) return;
    if (!state.open_file().flush() ||
        !save_part_sidecar(state.destination, {state.url, state.length, *state.validator, state.kept}))
        state.digest.reset();
}

// The file is complete: flushed, proven to hold what the stream brought, and renamed into place.
Status finish_file(DownloadState& state, const std::string& sha256) {
    // What takes the destination's name is proven to be what the server sent; a disk that stored
    // other bytes fails the attempt like any other failed write, and the next attempt starts over.
    // A large file is read back while its flush waits on the disk.
    auto read_back = start_sha256_open_file(state.open_file());
    if (auto flushed = state.open_file().flush(); !flushed)
        return failed(with_context<FailureCode::DownloadDiskSync>(flushed.error()));
    if (auto proven = prove_written(std::move(read_back), sha256); !proven) {
        state.discard();
        return failed(with_context<FailureCode::DownloadDiskWrite>(std::move(proven.error())));
    }
    if (auto* temp = std::get_if<TempFile>(&state.file)) {
        auto persisted = persist(std::move(*temp), state.destination);
        if (!persisted) return failed(with_context<FailureCode::DownloadReplace>(persisted.error().error));
        state.file = std::monostate{};
        return {};
    }
    if (auto renamed = platform::rename_replace(part_path(state.destination), state.destination); !renamed)
        return failed(with_context<FailureCode::DownloadReplace>(renamed.error()));
    state.file = std::monostate{};
    state.kept = 0;
    state.validator.reset();
    (void)platform::delete_file(part_sidecar_path(state.destination));
    return {};
}

Status attempt_download(HttpClient& client, DownloadState& state, EventLog& log, const Attempt& attempt,
                        std::span<std::byte> buffer) {
    std::optional<platform::HttpRangeRequest> range;
    state.new_bytes = 0;
    if (state.may_resume() && state.kept == state.length) {
        // A complete part that was never renamed into place: its last byte is asked for again, so
        // that the server confirms the file is still the one the part holds.
        state.kept = state.length - 1;
        state.digest.reset();
    }
    if (state.may_resume()) {
        range = platform::HttpRangeRequest{state.kept, *state.validator};
        if (auto logged = log_event(log, "download_resumed",
                                    {{"attempt", attempt.number}, {"offset", state.kept}, {"validator", *state.validator}});
            !logged)
            return logged;
    }
    auto response = client.get(state.url, range);
    if (!response) return failed(with_context<FailureCode::HttpRequest>(fail(response.error().message)));
    const std::optional<std::uint64_t> length = response->content_length;
    EventDetails response_details{{"attempt", attempt.number}, {"status", response->status}};
    response_details["content_length"] = length ? nlohmann::json(*length) : nlohmann::json(nullptr);
    if (auto logged = log_event(log, "http_response", std::move(response_details)); !logged) return logged;

    bool continues = false;
    if (range) {
        switch (judge_range_answer(*response, state.kept, state.length, range->validator)) {
            case RangeAnswer::continues: continues = true; break;
            case RangeAnswer::whole_file: state.discard(); break;
            case RangeAnswer::mismatch:
                state.discard();
                if (response->status != 206) return failed(fail<FailureCode::HttpStatus>(response->status));
                return failed(fail<FailureCode::DownloadRangeMismatch>());
            case RangeAnswer::other_status: return failed(fail<FailureCode::HttpStatus>(response->status));
        }
    }
    if (!continues) {
        if (response->status != 200) return failed(fail<FailureCode::HttpStatus>(response->status));
        if (!length) return failed(fail<FailureCode::HttpLengthMissing>());
        if (*length == 0 || *length > kDownloadLengthLimit) return failed(fail<FailureCode::HttpLengthLimit>(*length));
    }
    const auto parent = platform::parent_folder(state.destination);
    if (!parent) return failed(fail<FailureCode::DownloadParent>());
    // A bare file name lives in the current folder.
    const std::filesystem::path folder = parent->empty() ? std::filesystem::path(".") : *parent;
    const std::uint64_t still_to_come = continues ? state.length - state.kept : *length;
    if (auto space = ensure_disk_space(folder, still_to_come + kDiskReserve); !space) return space;
    if (auto links = ensure_no_links(state.destination); !links) return links;

    if (continues) {
        if (auto restored = restore_digest(state, buffer); !restored) {
            state.discard();
            return restored;
        }
    } else if (auto started = start_file(state, folder, *response); !started) {
        return started;
    }
    if (auto received = receive_body(response->body, state, log, attempt, buffer); !received) return received;
    const std::string sha256 = state.digest->finish_hex();
    state.digest.reset();
    if (auto finished = finish_file(state, sha256); !finished) return finished;
    const std::int64_t duration_ms = std::max<std::int64_t>(0, platform::monotonic_ms() - attempt.start_ms);
    return log_event(log, "download_complete",
                     {{"attempt", attempt.number}, {"bytes", state.length}, {"duration_ms", duration_ms}, {"sha256", sha256}});
}

// The part an earlier run kept for this URL, opened to continue; nothing kept otherwise.
void take_kept_part(DownloadState& state) {
    const std::optional<KeptPart> kept = find_kept_part(state.destination, state.url);
    if (!kept) return;
    auto file = platform::File::open_read_write(part_path(state.destination));
    if (!file) return remove_part(state.destination);
    state.file = std::move(*file);
    state.kept = kept->size;
    state.length = kept->sidecar.length;
    state.validator = kept->sidecar.validator;
}

}  // namespace

Status download_file(HttpClient& client, const std::string& url, const std::filesystem::path& destination,
                     EventLog& log, std::chrono::milliseconds retry_pause_step, DownloadKind kind) {
    std::vector<std::byte> buffer(kDownloadReadChunk);
    DownloadState state{url, destination, kind};
    if (kind == DownloadKind::resumable) take_kept_part(state);
    DownloadAttempts attempts;
    for (int number = 1;; ++number) {
        const Attempt attempt{number, platform::monotonic_ms()};
        if (auto logged = log_event(log, "download_start", {{"attempt", number}, {"url", url}}); !logged) return logged;
        Status outcome = attempt_download(client, state, log, attempt, buffer);
        if (outcome) return outcome;
        // Only bytes kept for the next attempt count as progress.
        const std::uint64_t new_bytes = kind == DownloadKind::resumable ? state.new_bytes : 0;
        keep_after_failure(state);
        if (auto logged = log_failure(log, "download_failure", outcome.error()); !logged) return logged;
        if (caused_by_access_denied(outcome.error())) return outcome;
        if (!attempts.another_after_failure(new_bytes))
            return failed(with_context<FailureCode::DownloadRetriesExhausted>(std::move(outcome.error())));
        std::this_thread::sleep_for(number * retry_pause_step);
    }
}

}  // namespace tarvo
