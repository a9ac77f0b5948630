// The whole-client check and repair, run as the program runs them (run_repair with --verify)
// against a client manifest served by the patch host on loopback over HTTPS:
//
// - the check (--diagnose --verify) of a client of about 2 GiB, one GRF archive of 100,000
//   entries of game-like content and 1,000 loose files, against the floor of one core reading,
//   inflating and hashing the same content (entry_hash_floor.h). The check uses every core and
//   overlaps reading with hashing, so it must take at most 0.6 times as long on 2 cores, and hold
//   no more than 64 MiB beside the manifest;
// - the repair (--verify --yes) of 10 damaged entries of a 1 GiB archive (one byte of each stored
//   stream flipped), check, download and merge, against the merging patch of the same 10 entries
//   into the same archive (apply_patch, as txn_apply_bench runs it). The whole run is only
//   reported: its check reads and inflates the whole archive, which the patch never does, and is
//   measured on its own above. The repair's part after its check (its download and its
//   transaction, timed by its event log) must take at most 1.05 times as long as the patch. The
//   host's access log says what the repair downloaded: the patch list, the manifest and the 10
//   objects, nothing more.
//
// Each run is a process of its own with its peak memory and its /proc/self/io counters; they take
// turns with their floors three times (once with --quick) and the best of each is reported. The
// inputs sit in the page cache, as a client that has just been played does.
//
// Usage: SSL_CERT_FILE=CA.pem client_check_bench URL HOST_FOLDER ACCESS_LOG [--quick] [FOLDER]
//   URL, HOST_FOLDER  the patch host's root URL ("https://localhost:PORT/") and the folder it
//                     serves; the benchmark writes its patch lists, manifests and objects there
//   ACCESS_LOG        the host's access log, in nginx's default format
// About 6 GiB are needed at the peak; everything is removed afterwards.

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "access_log.h"
#include "bench_options.h"
#include "bench_process.h"
#include "client_check/client_description.h"
#include "client_check/client_objects.h"
#include "entry_hash_floor.h"
#include "event_log/event_log.h"
#include "game_client.h"
#include "grf/reader/grf_archive.h"
#include "platform/sha256.h"
#include "result_row.h"
#include "run_repair.h"
#include "support/archives/patch_writer.h"
#include "txn_bench_client.h"

namespace {

namespace fs = std::filesystem;

using bench::shell_quoted;

constexpr int kDamagedEntries = 10;
// Beside the manifest: the check's buffers, its workers' entries in flight and the program.
constexpr double kCheckPeakMib = 64;

void write_text(const fs::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

// The entries the repair puts back: spread over the archive.
std::vector<int> damaged_entries(int entries) {
    std::vector<int> damaged;
    for (int k = 0; k < kDamagedEntries; ++k) damaged.push_back(entries / kDamagedEntries * k + entries / 20);
    return damaged;
}

// A patch host folder for one client at kClientHistoryIndex, nothing pending: the patch list and
// the client's manifest. Returns the manifest's size.
std::uintmax_t publish_manifest(const fs::path& client, const fs::path& host) {
    fs::create_directories(host / "cliente");
    write_text(host / "plist.txt", std::to_string(bench::kClientHistoryIndex) + " p.thor\n");
    auto manifest =
        tarvo::describe_client(client, bench::kClientHistoryIndex,
                               [](std::string_view, std::span<const std::uint8_t>) { return tarvo::Status{}; });
    if (!manifest) throw std::runtime_error(tarvo::full_text(manifest.error()));
    write_text(host / "cliente" / tarvo::kClientManifestFile, tarvo::render_client_manifest(*manifest));
    return fs::file_size(host / "cliente" / tarvo::kClientManifestFile);
}

// Child process: run_repair with --verify (and --diagnose when asked) on the game folder, against
// the host at `base_url`; the client must end verified.
int run_verify(const fs::path& game_dir, const std::string& base_url, bool diagnose, const fs::path& log_path) {
    auto log = tarvo::open_event_log(log_path, game_dir);
    if (!log) {
        std::printf("no event log: %s\n", tarvo::full_text(log.error()).c_str());
        return 1;
    }
    tarvo::RunOptions options;
    options.verify = true;
    options.diagnose = diagnose;
    options.yes = true;
    options.no_pause = true;
    tarvo::RunSettings settings;
    settings.patch_base_url = base_url;
    settings.release_public_key.reset();
    const bench::Measurement measurement;
    if (auto run = tarvo::run_repair(options, game_dir, *log, settings); !run) {
        std::printf("run_repair failed: %s\n", tarvo::full_text(run.error()).c_str());
        return 1;
    }
    const char* label = diagnose ? "check (--diagnose --verify)" : "repair (--verify --yes)";
    measurement.report(label);
    bench::print_own_io(label);
    return 0;
}

// Child process: the check's floor.
int one_core_floor(const fs::path& game_dir) {
    const bench::Measurement measurement;
    if (!bench::hash_client_on_one_core(game_dir, game_dir / bench::kClientArchiveName)) return 1;
    measurement.report("one core inflating and hashing");
    bench::print_own_io("one core inflating and hashing");
    return 0;
}

// A played client has long been on disk: what was just written is flushed before the clock starts.
void settle_game_files() { sync(); }

// Child process: the repair of the damaged archive in a new game folder under `work`.
int repair(const fs::path& work, const fs::path& damaged, const std::string& base_url, const fs::path& event_log) {
    fs::create_directories(work / "game");
    const fs::path game_dir = fs::canonical(work / "game");
    bench::write_client_base(game_dir);
    fs::copy_file(damaged, game_dir / bench::kClientArchiveName);
    settle_game_files();
    const int status = run_verify(game_dir, base_url, false, event_log);
    fs::remove_all(work);
    return status;
}

// Child process: the merging patch of the same entries into the damaged archive.
int merge(const fs::path& work, const fs::path& damaged, const fs::path& patch) {
    bench::TransactionClient client(work, patch);
    fs::copy_file(damaged, client.game_dir() / bench::kClientArchiveName);
    settle_game_files();
    const bench::Measurement measurement;
    if (!client.apply_patch()) return 1;
    measurement.report("apply_patch, GRF merge");
    bench::print_own_io("apply_patch, GRF merge");
    return 0;
}

bool check_client(const char* self, const fs::path& root, const std::string& base_url, const fs::path& host_root,
                  const bench::BenchOptions& options) {
    const bench::ClientShape shape{options.pick(100'000, 2'000),
                                   options.pick(std::uint64_t{2} << 30, std::uint64_t{40} << 20),
                                   options.pick(1'000, 50), options.pick(std::size_t{64} << 10, std::size_t{64} << 10)};
    const fs::path client = root / "check-client";
    bench::write_game_client(client, shape);
    const fs::path host = host_root / "check-client" / "direzuzu";
    const double manifest_mib = static_cast<double>(publish_manifest(client, host)) / 1048576;
    const auto archive_mib = fs::file_size(client / bench::kClientArchiveName) >> 20;
    std::printf("check: an archive of %ju MiB with %d entries and %d loose files of %zu bytes; manifest %.1f MiB\n",
                static_cast<std::uintmax_t>(archive_mib), shape.entries, shape.loose_files, shape.loose_file_size,
                manifest_mib);
    settle_game_files();

    const std::string url = base_url + "check-client/direzuzu/";
    bench::Best checked;
    bench::Best floor;
    for (int run = 0; run < options.pick(3, 1); ++run) {
        const fs::path log = root / ("check-" + std::to_string(run) + ".jsonl");
        checked.take(bench::run_self_timed(
            self, "check " + shell_quoted(client) + " " + shell_quoted(url) + " " + shell_quoted(log)));
        floor.take(bench::run_self_timed(self, "floor " + shell_quoted(client)));
    }
    fs::remove_all(client);
    if (!checked.ok() || !floor.ok()) return false;
    bench::print_result_row({"check of a " + std::to_string(archive_mib) + " MiB archive, " +
                                 std::to_string(shape.loose_files) + " files / one core inflating, hashing",
                             checked.best->timing, floor.best->timing, checked.best->peak_mib, 0.6,
                             kCheckPeakMib + manifest_mib});
    return true;
}

// Flips one byte in the middle of the stored stream of each entry the repair is to put back.
void damage_entries(const fs::path& archive_path, const std::vector<int>& damaged) {
    auto archive = grf::GrfArchive::open(archive_path);
    if (!archive) throw std::runtime_error("cannot open " + archive_path.string());
    std::fstream file(archive_path, std::ios::binary | std::ios::in | std::ios::out);
    for (const int i : damaged) {
        const auto found = archive->entries().find(bench::client_entry_name(i));
        if (!found) throw std::runtime_error("no entry " + bench::client_entry_name(i));
        const grf::GrfRecord record = archive->entries().record(*found);
        const auto at = static_cast<std::streamoff>(record.offset + record.compressed_size / 2);
        char byte = 0;
        file.seekg(at);
        file.get(byte);
        file.seekp(at);
        file.put(static_cast<char>(byte ^ 0x5A));
    }
    if (!file.flush()) throw std::runtime_error("cannot damage " + archive_path.string());
}

// The seconds from the repair's start (after its check and its question) to the run's last record,
// from the run's event log; nothing when the log holds no such start.
std::optional<double> seconds_after_check(const fs::path& event_log) {
    std::ifstream in(event_log);
    std::optional<std::int64_t> start;
    std::int64_t last = 0;
    for (std::string line; std::getline(in, line);) {
        const auto record = nlohmann::json::parse(line);
        last = record.at("elapsed_ms").get<std::int64_t>();
        if (record.at("stage") == "client_repair_start") start = last;
    }
    if (!start) return std::nullopt;
    return static_cast<double>(last - *start) / 1000;
}

// Every request the host served since `log_from`, printed, and their body bytes.
std::uint64_t bytes_served(const fs::path& access_log, std::uint64_t log_from) {
    std::uint64_t bytes = 0;
    for (const bench::ServedRequest& request : bench::served_since(access_log, log_from)) {
        std::printf("  served %s: %ju bytes\n", request.path.c_str(), static_cast<std::uintmax_t>(request.body_bytes));
        bytes += request.body_bytes;
    }
    return bytes;
}

bool repair_entries(const char* self, const fs::path& root, const std::string& base_url, const fs::path& host_root,
                    const fs::path& access_log, const bench::BenchOptions& options) {
    const bench::ClientShape shape{options.pick(2'048, 200),
                                   options.pick(std::uint64_t{1} << 30, std::uint64_t{32} << 20), 0, 0};
    const fs::path clean = root / "repair-client";
    const std::size_t mean_size = bench::write_game_client(clean, shape);
    const fs::path host = host_root / "repair-client" / "direzuzu";
    const std::uintmax_t manifest_bytes = publish_manifest(clean, host);

    // The objects of the damaged entries, and the merging patch of the same entries.
    const std::vector<int> damaged = damaged_entries(shape.entries);
    grf::test::PatchSpec patch_spec;
    patch_spec.use_grf_merging = true;
    std::uint64_t needed = fs::file_size(host / "plist.txt") + manifest_bytes;
    for (const int i : damaged) {
        const std::string content = bench::client_entry_content(i, mean_size);
        const std::string sha256 = tarvo::platform::sha256_hex(content);
        const std::span bytes(reinterpret_cast<const std::uint8_t*>(content.data()), content.size());
        if (!tarvo::store_client_object(host / "cliente", sha256, bytes))
            throw std::runtime_error("cannot store the object of entry " + std::to_string(i));
        needed += fs::file_size(host / "cliente" / tarvo::client_object_path(sha256));
        patch_spec.files.push_back(grf::test::patch_file(bench::client_entry_name(i), content));
    }
    const fs::path patch = root / "merge.thor";
    grf::test::write_patch(patch, patch_spec);
    const fs::path damaged_archive = root / "damaged.grf";
    fs::copy_file(clean / bench::kClientArchiveName, damaged_archive);
    fs::remove_all(clean);
    damage_entries(damaged_archive, damaged);
    const auto archive_mib = fs::file_size(damaged_archive) >> 20;
    std::printf("repair: %d damaged entries of %d in an archive of %ju MiB; manifest %ju bytes\n", kDamagedEntries,
                shape.entries, static_cast<std::uintmax_t>(archive_mib), manifest_bytes);

    const std::string url = base_url + "repair-client/direzuzu/";
    bench::Best repaired;
    bench::Best merged;
    std::uint64_t most_served = 0;
    std::optional<double> least_after_check;
    for (int run = 0; run < options.pick(3, 1); ++run) {
        const std::uint64_t log_from = bench::access_log_end(access_log);
        const fs::path event_log = root / ("repair-" + std::to_string(run) + ".jsonl");
        repaired.take(bench::run_self_timed(self, "repair " + shell_quoted(root / "repair") + " " +
                                                      shell_quoted(damaged_archive) + " " + shell_quoted(url) + " " +
                                                      shell_quoted(event_log)));
        most_served = std::max(most_served, bytes_served(access_log, log_from));
        const auto after = seconds_after_check(event_log);
        if (after) std::printf("repair after its check (event log): %.3f s\n", *after);
        if (after && (!least_after_check || *after < *least_after_check)) least_after_check = after;
        merged.take(bench::run_self_timed(self, "merge " + shell_quoted(root / "merge") + " " +
                                                    shell_quoted(damaged_archive) + " " + shell_quoted(patch)));
    }
    if (!repaired.ok() || !merged.ok() || !least_after_check) return false;
    const std::string what =
        "repair of " + std::to_string(kDamagedEntries) + " entries in " + std::to_string(archive_mib) + " MiB";
    bench::print_result_row({what + " / merging patch of them", repaired.best->timing, merged.best->timing,
                             repaired.best->peak_mib, std::nullopt, bench::kEntryBoundPeakLimitMib});
    // The same without its check: from the repair's start in the event log (its download and its
    // transaction) to the run's end.
    bench::print_amount_row(what + " after its check: s / merging patch", *least_after_check,
                            merged.best->timing.seconds, 1.05);
    // The most any run downloaded, in bytes of bodies, over the patch list, the manifest and the objects.
    bench::print_amount_row(what + ": bytes served / list, manifest, objects", static_cast<double>(most_served),
                            static_cast<double>(needed), 1.0);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view command = argc > 1 ? argv[1] : "";
    if (argc == 5 && command == "check") return run_verify(fs::canonical(argv[2]), argv[3], true, argv[4]);
    if (argc == 3 && command == "floor") return one_core_floor(argv[2]);
    if (argc == 6 && command == "repair") return repair(argv[2], argv[3], argv[4], argv[5]);
    if (argc == 5 && command == "merge") return merge(argv[2], argv[3], argv[4]);

    const auto options = argc >= 4 ? bench::parse_bench_options(argc - 3, argv + 3) : std::nullopt;
    if (!options || std::getenv("SSL_CERT_FILE") == nullptr) {
        std::fprintf(stderr,
                     "usage: SSL_CERT_FILE=CA.pem client_check_bench URL HOST_FOLDER ACCESS_LOG [--quick] [FOLDER]\n");
        return 2;
    }
    const std::string base_url = argv[1];
    const fs::path host_root = argv[2];
    const fs::path access_log = argv[3];
    const fs::path root = options->folder / ("client-check-bench-" + std::to_string(getpid()));
    fs::create_directories(root);
    bench::print_load("at start");
    const bool ok = check_client(argv[0], root, base_url, host_root, *options) &&
                    repair_entries(argv[0], root, base_url, host_root, access_log, *options);
    bench::print_load("at end");
    fs::remove_all(root);
    fs::remove_all(host_root / "check-client");
    fs::remove_all(host_root / "repair-client");
    return ok ? 0 : 1;
}
