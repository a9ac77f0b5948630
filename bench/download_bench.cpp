// Downloading one large archive over HTTPS from a patch host on loopback with download_file,
// against curl writing the same body to a file followed by sha256sum of that file (the work
// download_file does in one pass: receive, write, hash), in the same run. download_file also
// flushes the file to disk before it renames it into place, which curl does not; the floor is
// timed once more with that flush, for information. Each download runs in a process of its own
// with its peak memory, which must not grow with the file; the best of three of each is reported.
//
// A second row holds the whole of download_file's own work (receive, write, digest, flush, read-back
// proof) against the plain tools doing the same: curl -o, two passes of openssl dgst -sha256 (the
// digest of the stream and the proof read back) and one fsync (sync of the file). The bytes each
// side read and wrote (/proc/PID/io; the floor's shell collects its children's) are printed.
//
// A third and fourth row hold a download whose connection breaks once, at 90% of the file, against
// the same download unbroken, both through a relay on loopback that counts the bytes the host sends
// (cutting_relay.h): the broken one must continue where it stopped, so that the host sends little
// more than the file once and the download takes little longer.
//
// Usage: download_bench URL [--quick] [FOLDER]   (the host must be trusted through
//        SSL_CERT_FILE, which curl is given too; scripts/bench starts such a host)

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "bench_options.h"
#include "bench_process.h"
#include "cutting_relay.h"
#include "event_log/event_log.h"
#include "result_row.h"
#include "server/download.h"
#include "server/http_client.h"
#include "timed_command.h"

namespace {

namespace fs = std::filesystem;

int download(const std::string& url, const fs::path& destination) {
    auto client = tarvo::build_http_client();
    if (!client) {
        std::printf("no HTTPS client: %s\n", tarvo::full_text(client.error()).c_str());
        return 1;
    }
    // Event logs are created anew, never appended to: one for each run.
    const fs::path log_path = destination.parent_path() / ("download-bench-" + std::to_string(getpid()) + ".jsonl");
    auto log = tarvo::open_event_log(log_path, destination.parent_path());
    if (!log) {
        std::printf("no event log: %s\n", tarvo::full_text(log.error()).c_str());
        return 1;
    }
    const bench::Measurement measurement;
    if (auto downloaded = tarvo::download_file(*client, url, destination, *log, tarvo::kRetryPauseStep,
                                               tarvo::DownloadKind::resumable);
        !downloaded) {
        std::printf("\ndownload_file failed: %s\n", tarvo::full_text(downloaded.error()).c_str());
        return 1;
    }
    std::printf("\n");
    measurement.report("download_file");
    bench::print_own_io("download_file");
    return 0;
}

// One download in a process of its own through a relay in front of the host, cut after `cut_after`
// bytes from the host when given: the process's report and the bytes the host sent.
struct RelayedRun {
    std::optional<bench::Reported> reported;
    std::uint64_t bytes_from_host = 0;
};

RelayedRun relayed_download(const char* self, const std::string& url, std::optional<std::uint64_t> cut_after,
                            const fs::path& destination) {
    const std::unique_ptr<bench::CuttingRelay> relay = bench::CuttingRelay::start(*bench::port_of(url), cut_after);
    if (!relay) return {};
    const std::string relayed_url = *bench::with_port(url, relay->port());
    std::printf("through a relay%s:\n",
                cut_after ? (" cut after " + std::to_string(*cut_after) + " bytes").c_str() : "");
    RelayedRun run;
    run.reported = bench::run_self_timed(
        self, "download " + bench::shell_quoted(relayed_url) + " " + bench::shell_quoted(destination));
    run.bytes_from_host = relay->bytes_from_host();
    std::printf("  the host sent %ju bytes\n", static_cast<std::uintmax_t>(run.bytes_from_host));
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "download") return download(argv[2], argv[3]);
    const auto options = argc >= 2 ? bench::parse_bench_options(argc - 1, argv + 1) : std::nullopt;
    const char* certificates = std::getenv("SSL_CERT_FILE");
    if (!options || certificates == nullptr) {
        std::fprintf(stderr, "usage: SSL_CERT_FILE=CA.pem download_bench URL [--quick] [FOLDER]\n");
        return 2;
    }

    const std::string url = argv[1];
    if (!bench::port_of(url)) {
        std::fprintf(stderr, "the URL must name its port: %s\n", url.c_str());
        return 2;
    }
    const int runs = options->pick(3, 1);
    const fs::path folder = options->folder / "download-bench";
    fs::create_directories(folder);
    const fs::path received = folder / "received.thor";
    const fs::path curl_copy = folder / "curl.thor";
    const std::string curl = "curl -sS --cacert " + bench::shell_quoted(certificates) + " -o " +
                             bench::shell_quoted(curl_copy) + " " + bench::shell_quoted(url);
    const std::string hash = "sha256sum " + bench::shell_quoted(curl_copy) + " > /dev/null";
    const std::string flush = "sync " + bench::shell_quoted(curl_copy);
    const std::string digest = "openssl dgst -sha256 " + bench::shell_quoted(curl_copy) + " > /dev/null";
    // The shell's counters hold those of the children it has waited for.
    const std::string shell_io = "grep -E '^(rchar|wchar|read_bytes|write_bytes)' /proc/$$/io | tr '\\n' ' '; echo";

    bench::print_load("before");
    bench::Best downloaded;
    for (int run = 0; run < runs; ++run)
        downloaded.take(bench::run_self_timed(
            argv[0], "download " + bench::shell_quoted(url) + " " + bench::shell_quoted(received)));
    const auto floor = bench::best_timed_command("curl -o, sha256sum", curl + " && " + hash, runs);
    const auto flushed_floor =
        bench::best_timed_command("curl -o, sync, sha256sum", curl + " && " + flush + " && " + hash, runs);
    const auto own_work_floor =
        bench::best_timed_command("curl -o, 2 x openssl dgst -sha256, sync",
                                  curl + " && " + digest + " && " + digest + " && " + flush + " && " + shell_io, runs);
    bench::Best unbroken;
    bench::Best broken;
    std::uint64_t broken_bytes = 0;
    for (int run = 0; run < runs; ++run) {
        const RelayedRun whole = relayed_download(argv[0], url, std::nullopt, received);
        unbroken.take(whole.reported);
        const RelayedRun cut = relayed_download(argv[0], url, whole.bytes_from_host / 10 * 9, received);
        broken.take(cut.reported);
        broken_bytes = std::max(broken_bytes, cut.bytes_from_host);
    }
    bench::print_load("after");
    const std::uintmax_t size = fs::exists(received) ? fs::file_size(received) : 0;
    fs::remove_all(folder);
    if (!downloaded.ok() || !floor || !flushed_floor || !own_work_floor || !unbroken.ok() || !broken.ok()) return 1;
    const double seconds = downloaded.best->timing.seconds;
    const auto megabytes_per_second = [&](double time) { return static_cast<double>(size) / time / 1e6; };
    std::printf(
        "%ju bytes: download_file %.3f s (%.0f MB/s); curl and sha256sum %.3f s (%.0f MB/s), with sync %.3f s\n", size,
        seconds, megabytes_per_second(seconds), floor->seconds, megabytes_per_second(floor->seconds),
        flushed_floor->seconds);
    bench::print_result_row({"download of " + std::to_string(size >> 20) + " MiB / curl -o, sha256sum",
                             downloaded.best->timing, *floor, downloaded.best->peak_mib, 1 / 0.95,
                             bench::kEntryBoundPeakLimitMib});
    // Its processor time must stay below the floor's too: the "cpu" column, under 1.
    bench::print_result_row(
        {"download of " + std::to_string(size >> 20) + " MiB / curl -o, 2 x openssl dgst -sha256, fsync",
         downloaded.best->timing, *own_work_floor, downloaded.best->peak_mib, 1.3, bench::kEntryBoundPeakLimitMib});
    // Both through the relay, which costs the same in each.
    bench::print_result_row({"download of " + std::to_string(size >> 20) + " MiB cut once at 90% / the same unbroken",
                             broken.best->timing, unbroken.best->timing, broken.best->peak_mib, 1.1,
                             bench::kEntryBoundPeakLimitMib});
    // The worst of the broken runs: MiB the host sent, over the file's.
    bench::print_amount_row("download of " + std::to_string(size >> 20) + " MiB cut once at 90%: MiB sent / the file's",
                            static_cast<double>(broken_bytes) / 1048576, static_cast<double>(size) / 1048576, 1.02);
    return 0;
}
