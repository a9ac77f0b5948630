/*
 * Downloads the client manifest, checks the game folder against it and reports the result to the
 * console and the log. check_whole_client does this work and returns the manifest with the report,
 * so that a caller can plan a repair from both; damage found is part of a successful result there.
 * verify_client is the strict form, which turns a report that is not clean into a failure.
 * Progress passes through one ProgressLines object that lives for the length of a check.
 */
#include "client_verify_stage.h"

#include <string_view>
#include <vector>

#include "client_check/client_check.h"
#include "client_check/client_manifest.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/text.h"
#include "product/product_names.h"
#include "release/release_check.h"

namespace tarvo {
namespace {

// The names the console shows; the log holds them all.
constexpr std::size_t kProblemsShown = 20;
// At most two progress lines a second.
constexpr std::int64_t kProgressIntervalMs = 500;

// A failed console write is ignored, so it cannot change the outcome of a check.
void print(std::string_view text) { static_cast<void>(platform::write_standard_output(text)); }

// The size is compared with the limit before the file is read, so an oversized manifest is refused
// without being loaded into memory.
Result<ClientManifest> read_client_manifest_file(const std::filesystem::path& path) {
    auto metadata = platform::entry_metadata(path);
    if (!metadata) return failed(fail_os(metadata.error()));
    if (metadata->size > kClientManifestLimit) return failed(fail<FailureCode::ClientManifestSizeLimit>());
    auto bytes = platform::read_whole_file(path);
    if (!bytes) return failed(fail_os(bytes.error()));
    return read_client_manifest(*bytes);
}

// Whole MiB, rounded down: 1,572,864 bytes give "1", and anything below 1,048,576 gives "0".
std::string mib(std::uint64_t bytes) { return std::to_string(bytes >> 20); }

// Progress lines for a person at the console; nothing when the output goes to a file or pipe.
class ProgressLines {
public:
    ProgressLines() : shown_(platform::standard_output_is_console()) {}

    // Called with running totals. The first call prints at once, later ones only after the
    // interval: with a line at 1000 ms, a call at 1300 ms is dropped and one at 1500 ms prints.
    // The final call, where both numbers are equal, skips the wait so that 100% is shown.
    void operator()(std::uint64_t checked, std::uint64_t total) {
        // A total of zero has no percentage and would divide by zero below.
        if (!shown_ || total == 0) return;
        const std::int64_t now = platform::monotonic_ms();
        if (last_ms_ && now - *last_ms_ < kProgressIntervalMs && checked != total) return;
        // Reaching the total skips the interval test, so this flag keeps repeated final calls from
        // printing 100% again.
        if (checked == total && finished_) return;
        last_ms_ = now;
        finished_ = checked == total;
        print("Verificando: " + mib(checked) + " de " + mib(total) + " MiB (" + std::to_string(checked * 100 / total) +
              "%)\n");
    }

private:
    bool shown_;
    std::optional<std::int64_t> last_ms_;
    bool finished_ = false;
};

void print_report(const ClientCheckReport& report) {
    print("Conferidos " + std::to_string(report.files_checked) + " arquivos e " +
          std::to_string(report.entries_checked) + " entradas de arquivos GRF.\n");
    // Extra entries are only mentioned; they are counted apart from the problems.
    if (report.extra_entries != 0)
        print("Entradas extras nos arquivos GRF (mantidas como estao): " + std::to_string(report.extra_entries) + "\n");
    if (report.clean()) return;
    print("Arquivos ou entradas danificados ou ausentes: " + std::to_string(report.problems.size()) + "\n");
    // With 25 problems the first 20 are listed and the line below says 5 more; with exactly 20
    // that line is left out.
    for (std::size_t i = 0; i < report.problems.size() && i < kProblemsShown; ++i)
        print("  " + problem_text(report.problems[i]) + "\n");
    if (report.problems.size() > kProblemsShown)
        print("  ... e mais " + std::to_string(report.problems.size() - kProblemsShown) + " (lista completa no log)\n");
}

// Unlike the console list, the event carries the text of every problem, and it is written for a
// clean client too, with a count of zero.
Status log_result(EventLog& log, const ClientCheckReport& report) {
    std::vector<std::string> problems;
    for (const ClientProblem& problem : report.problems) problems.push_back(problem_text(problem));
    return log_event(log, "client_check_result",
                     {{"files_checked", report.files_checked},
                      {"entries_checked", report.entries_checked},
                      {"bytes_checked", report.bytes_checked},
                      {"extra_entries", report.extra_entries},
                      {"problem_count", report.problems.size()},
                      {"problems", problems}});
}

// With a signed release, only the very bytes it signs for the client's index are kept.
Status download_manifest(const ClientVerifyRequest& request, const std::filesystem::path& destination,
                         HttpClient& client, EventLog& log) {
    const std::string url = request.patch_base_url + std::string(kClientManifestUrlPath);
    // Without a release there is no expected content to compare the download with; the index test
    // in check_whole_client still applies.
    if (!request.release) return download_file(client, url, destination, log, request.retry_pause_step);
    const std::optional<ExpectedContent> expected = signed_client_manifest(*request.release, request.client_index);
    // A release that names no manifest for this index is a failure, not a reason to fall back to
    // the unsigned download above.
    if (!expected) return failed(fail<FailureCode::ClientManifestUnsigned>(request.client_index));
    return download_file(client, url, destination, log, *expected, request.retry_pause_step);
}

}  // namespace

Result<CheckedClient> check_whole_client(const ClientVerifyRequest& request, HttpClient& client, EventLog& log) {
    print("Baixando o manifesto do cliente para verificar todos os arquivos...\n");
    const std::filesystem::path destination =
        request.repair_dir / product::kDownloadsFolder / platform::path_from_text(kClientManifestDownload);
    if (Status downloaded = download_manifest(request, destination, client, log); !downloaded)
        return failed(std::move(downloaded.error()));
    auto manifest = read_client_manifest_file(destination);
    if (!manifest) return failed(std::move(manifest).error());
    // A manifest for another index describes another state of the client, so checking against it
    // would report sound files as damaged.
    if (manifest->index != request.client_index)
        return failed(fail<FailureCode::ClientManifestIndex>(manifest->index, request.client_index));

    const std::uint64_t total = client_check_total(*manifest);
    // Archives are counted among the files here, as in the console line below: 3 loose files and 2
    // archives give 5.
    if (Status logged = log_event(log, "client_check_start",
                                  {{"index", manifest->index},
                                   {"files", manifest->files.size() + manifest->archives.size()},
                                   {"entries", manifest->entry_count()},
                                   {"bytes", total}});
        !logged)
        return failed(std::move(logged.error()));
    // A large manifest leaves the download's progress line open: the next message starts a line.
    print("\nVerificando o cliente: " + std::to_string(manifest->files.size() + manifest->archives.size()) +
          " arquivos, " + std::to_string(manifest->entry_count()) + " entradas, " + mib(total) + " MiB.\n");
    ProgressLines progress;
    // Passed by reference, so the time of the last line and the finished flag stay in this one
    // object even if the callback is copied.
    auto report = check_client(request.game_dir, *manifest, std::ref(progress));
    if (!report) return failed(std::move(report).error());
    // Logged before it is printed, so the console's pointer to the full list in the log holds by
    // the time it appears.
    if (Status logged = log_result(log, *report); !logged) return failed(std::move(logged.error()));
    print_report(*report);
    return CheckedClient{std::move(*manifest), std::move(*report)};
}

// Shared ending of a clean check and a finished repair. It checks nothing itself, so call it only
// once the client is proven; a log failure is returned even though the message has been shown.
Status report_client_verified(EventLog& log, std::string_view message) {
    print(std::string(message) + "\n");
    return log_event(log, "client_verified", {{"complete_client_integrity_verified", true}});
}

Status verify_client(const ClientVerifyRequest& request, HttpClient& client, EventLog& log) {
    auto checked = check_whole_client(request, client, log);
    if (!checked) return failed(std::move(checked.error()));
    // The failure carries just the number of problems, as their names have already been printed
    // and logged.
    if (!checked->report.clean()) return failed(fail<FailureCode::ClientDamaged>(checked->report.problems.size()));
    return report_client_verified(log, kClientVerifiedMessage);
}

}  // namespace tarvo
