// Whole patch transactions through apply_patch on a real game folder, each against the floor of
// the copies, flushes and SHA-256 passes the transaction protocol cannot do without, measured with
// cp, sync and sha256sum on the same files in the same run:
//
// - a GRF-merging patch of a few files into a 1 GiB archive: the archive is copied to staging,
//   backed up and published (3 copies, each flushed) and hashed 6 times (before state and backup
//   when it is backed up, the staged result, and at commit the before state, the staged file and
//   the published file);
// - a loose-files patch of 1,000 files replacing files of the game folder: every file is written
//   to a payload file, staged, backed up and published (4 copies, each flushed) and hashed the
//   same 6 times. Its target holds against a second floor (loose_files_floor.h) that makes, file
//   by file, every flush the protocol must: the folders after renames and the log records too.
//
// Both also hash the patch archive once. The hash passes are timed a second time with openssl,
// whose SHA-256 the program itself uses on Linux. Each transaction runs in a process of its own
// with its peak memory; the transaction and each floor take turns three times (once with --quick),
// and the best of each is reported as the ratio of the transaction to its floors.
// Everything sits in the page cache (the floor reads the files the transaction has just read), so
// the numbers compare passes over memory plus the flushes to disk.
//
// Usage: txn_apply_bench [--quick] [--archive-mib N] [FOLDER]
//   --archive-mib N  the GRF archive's size in MiB (default 1,024; at most 4,000, since the archive's
//                    positions are 32-bit): a real client's archive of 2 to 4 GiB
// Everything is removed afterwards; about 5 GiB are needed at the peak, and 4 GiB more for each
// further GiB of archive.

#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench_options.h"
#include "bench_process.h"
#include "game_like_content.h"
#include "large_grf.h"
#include "loose_files_floor.h"
#include "platform/sha256.h"
#include "result_row.h"
#include "support/archives/patch_writer.h"
#include "timed_command.h"
#include "txn_bench_client.h"

namespace {

namespace fs = std::filesystem;

using bench::shell_quoted;

constexpr int kMergedFiles = 8;
constexpr std::size_t kMergedFileSize = 256 * 1024;
constexpr std::size_t kLooseFileSize = 128 * 1024;
// The largest archive of whole MiB entries whose positions, the patch's files and table still fit
// the format's 32 bits.
constexpr int kMaxArchiveMib = 4000;

void write_text(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::string loose_file_name(int i) {
    std::array<char, 32> name{};
    std::snprintf(name.data(), name.size(), "file%04d.bin", i);
    return name.data();
}

// Old and new contents differ for every file.
std::uint32_t old_seed(int i) { return static_cast<std::uint32_t>(1'000'000 + i); }
std::uint32_t new_seed(int i) { return static_cast<std::uint32_t>(i); }

// Even-numbered files replace archive entries; the others are new.
grf::test::PatchSpec merge_patch() {
    grf::test::PatchSpec patch;
    patch.use_grf_merging = true;
    for (int i = 0; i < kMergedFiles; ++i) {
        const std::string name =
            i % 2 == 0 ? bench::large_grf_entry_name(i) : "data\\patch\\file" + std::to_string(i) + ".txt";
        patch.files.push_back(grf::test::patch_file(name, bench::game_like_content(kMergedFileSize, new_seed(i))));
    }
    return patch;
}

// The game's current files (as found under "data") and the patch's new ones, one folder each,
// and the patch that replaces the former with the latter.
grf::test::PatchSpec write_loose_files(const fs::path& old_files, const fs::path& new_files, int loose_files) {
    fs::create_directories(old_files);
    fs::create_directories(new_files);
    grf::test::PatchSpec patch;
    for (int i = 0; i < loose_files; ++i) {
        const std::string content = bench::game_like_content(kLooseFileSize, new_seed(i));
        write_text(old_files / loose_file_name(i), bench::game_like_content(kLooseFileSize, old_seed(i)));
        write_text(new_files / loose_file_name(i), content);
        patch.files.push_back(grf::test::patch_file("data\\" + loose_file_name(i), content));
    }
    return patch;
}

// A player's client has long been on disk. The copies just made of it (and the inputs written
// before them) must not be written back while the transaction runs, where the system's writeback
// would take the disk from the transaction's own flushes.
void settle_game_files() { sync(); }

// Child process: the GRF-merging transaction.
int apply_grf_merge(const fs::path& work, const fs::path& base, const fs::path& patch) {
    bench::TransactionClient client(work, patch);
    fs::copy_file(base, client.game_dir() / "main.grf");
    settle_game_files();
    const bench::Measurement measurement;
    if (!client.apply_patch()) return 1;
    measurement.report("apply_patch, GRF merge");
    return 0;
}

// Child process: the loose-files transaction.
int apply_loose_files(const fs::path& work, const fs::path& old_files, const fs::path& patch) {
    bench::TransactionClient client(work, patch);
    fs::copy(old_files, client.game_dir() / "data", fs::copy_options::recursive);
    settle_game_files();
    const bench::Measurement measurement;
    if (!client.apply_patch()) return 1;
    measurement.report("apply_patch, loose files");
    return 0;
}

// Child process: the floor of the loose-files transaction, with the patch archive hashed once.
int loose_files_floor(const fs::path& work, const fs::path& old_files, const fs::path& new_files,
                      const fs::path& patch) {
    fs::create_directories(work / "data");
    fs::copy(old_files, work / "data", fs::copy_options::recursive);
    const bench::Measurement measurement;
    tarvo::platform::Sha256 digest;
    std::ifstream in(patch, std::ios::binary);
    std::vector<char> piece(1 << 16);
    while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || in.gcount() > 0)
        digest.update(std::string_view(piece.data(), static_cast<std::size_t>(in.gcount())));
    (void)digest.finish();
    if (!bench::run_loose_files_floor(work / "data", new_files, work)) return 1;
    measurement.report("floor of the loose-files protocol");
    fs::remove_all(work);
    return 0;
}

// One copy of the floor, flushed: a file, or a folder of files.
struct FloorCopy {
    std::string label;
    fs::path from;
    fs::path to;
};

// Where the floor puts its copies: a folder of its own, removed when the floor is done.
struct FloorPlaces {
    explicit FloorPlaces(const fs::path& root) : folder(root / "floor") {}
    fs::path folder;
    fs::path payload = folder / "payload";
    fs::path stage = folder / "stage";
    fs::path backup = folder / "backup";
    fs::path published = folder / "published";
};

// What a transaction's floor is made of: the patch applied to `before` (the game's current file, or
// its folder of files when `folders`), and the copies the transaction cannot do without.
struct Floor {
    std::string what;
    std::optional<double> ratio_target;
    fs::path patch;
    fs::path before;
    bool folders;
    std::vector<FloorCopy> copies;
};

std::string copy_and_flush(const FloorCopy& copy, bool folders) {
    const std::string from = shell_quoted(copy.from), to = shell_quoted(copy.to);
    if (folders) return "cp -r " + from + " " + to + " && sync " + to + "/*";
    return "cp " + from + " " + to + " && sync " + to;
}

// The floor's copies and its SHA-256 passes, timed once: before state and backup when it is
// backed up, the staged result, the before state, the staged and the published files at commit,
// and the patch archive. The passes are timed with sha256sum and once more with the SHA-256 of the
// library the program hashes with on Linux: sha256sum may be much slower than it, which would make
// the floor look higher than it is. Nothing when a command failed.
struct FloorTimes {
    double with_sha256sum;
    bench::Timing with_library;
};

std::optional<FloorTimes> time_floor(const FloorPlaces& places, const Floor& floor) {
    fs::create_directories(places.folder);
    bench::Timing copied;
    for (const FloorCopy& copy : floor.copies) {
        const auto timing = bench::timed_command(copy.label, copy_and_flush(copy, floor.folders));
        if (!timing) return std::nullopt;
        copied += *timing;
    }
    const auto operand = [&](const fs::path& place) { return shell_quoted(place) + (floor.folders ? "/*" : ""); };
    const std::vector<std::string> hashed = {
        operand(floor.before), operand(places.backup),    operand(places.stage),    operand(floor.before),
        operand(places.stage), operand(places.published), shell_quoted(floor.patch)};
    std::string operands;
    for (const std::string& word : hashed) operands += " " + word;
    const std::string passes = std::to_string(hashed.size()) + " SHA-256 passes";
    const auto tool_hashing = bench::timed_command(passes + " (sha256sum)", "sha256sum" + operands + " > /dev/null");
    const auto library_hashing = bench::timed_command("the same passes (openssl dgst -sha256)",
                                                      "openssl dgst -sha256" + operands + " > /dev/null");
    fs::remove_all(places.folder);
    if (!tool_hashing || !library_hashing) return std::nullopt;
    bench::Timing with_library = copied;
    with_library += *library_hashing;
    return FloorTimes{copied.seconds + tool_hashing->seconds, with_library};
}

// Runs the transaction in a child process (this program with `child_arguments`) and times its
// floor, `runs` times in turn. Prints the ratio of the best transaction to both best floors, and
// the result row against the latter.
std::optional<bench::Reported> apply_against_floor(const char* self, const std::string& child_arguments,
                                                   const FloorPlaces& places, const Floor& floor, int runs) {
    bench::Best applied;
    std::optional<double> tool_floor;
    std::optional<bench::Timing> library_floor;
    for (int run = 0; run < runs; ++run) {
        applied.take(bench::run_self_timed(self, child_arguments));
        if (!applied.ok()) return std::nullopt;
        const auto times = time_floor(places, floor);
        if (!times) return std::nullopt;
        if (!tool_floor || times->with_sha256sum < *tool_floor) tool_floor = times->with_sha256sum;
        if (!library_floor || times->with_library.seconds < library_floor->seconds) library_floor = times->with_library;
    }
    const double seconds = applied.best->timing.seconds;
    std::printf(
        "%s, best of %d: apply_patch %.3f s; floor %.3f s, ratio %.2f; floor hashed with openssl %.3f s, "
        "ratio %.2f\n\n",
        floor.what.c_str(), runs, seconds, *tool_floor, seconds / *tool_floor, library_floor->seconds,
        seconds / library_floor->seconds);
    bench::print_result_row({floor.what + " / cp, sync, openssl", applied.best->timing, *library_floor,
                             applied.best->peak_mib, floor.ratio_target, bench::kEntryBoundPeakLimitMib});
    return applied.best;
}

bool grf_merge(const char* self, const fs::path& root, int archive_entries, int runs) {
    const fs::path base = root / "base.grf";
    const fs::path patch = root / "grf-merge.thor";
    bench::write_large_grf(base, archive_entries);
    grf::test::write_patch(patch, merge_patch());
    std::printf("GRF merge: %d files of %zu bytes into an archive of %ju bytes\n", kMergedFiles, kMergedFileSize,
                static_cast<std::uintmax_t>(fs::file_size(base)));

    const FloorPlaces places(root);
    const bool ok =
        apply_against_floor(
            self, "apply-grf " + shell_quoted(root / "apply") + " " + shell_quoted(base) + " " + shell_quoted(patch),
            places,
            {"GRF-merging patch into " + std::to_string(fs::file_size(base) >> 20) + " MiB",
             0.8,
             patch,
             base,
             false,
             {{"copy to staging (cp, sync)", base, places.stage},
              {"backup copy (cp, sync)", base, places.backup},
              {"publish copy (cp, sync)", places.stage, places.published}}},
            runs)
            .has_value();
    fs::remove(base);
    return ok;
}

bool loose_files_patch(const char* self, const fs::path& root, int loose_files, int runs) {
    const fs::path old_files = root / "old-files";
    const fs::path new_files = root / "new-files";
    const fs::path patch = root / "loose.thor";
    grf::test::write_patch(patch, write_loose_files(old_files, new_files, loose_files));
    std::printf("loose files: %d files of %zu bytes replacing files of the game folder (patch of %ju bytes)\n",
                loose_files, kLooseFileSize, static_cast<std::uintmax_t>(fs::file_size(patch)));

    const FloorPlaces places(root);
    const std::string what = "loose-files patch of " + std::to_string(loose_files) + " files";
    const auto applied = apply_against_floor(
        self, "apply-loose " + shell_quoted(root / "apply") + " " + shell_quoted(old_files) + " " + shell_quoted(patch),
        places,
        {what,
         std::nullopt,
         patch,
         old_files,
         true,
         {{"payload files (cp, sync)", new_files, places.payload},
          {"copy to staging (cp, sync)", places.payload, places.stage},
          {"backup copy (cp, sync)", old_files, places.backup},
          {"publish copy (cp, sync)", places.stage, places.published}}},
        runs);
    if (!applied) return false;
    bench::Best floor;
    for (int run = 0; run < runs; ++run)
        floor.take(bench::run_self_timed(self, "floor-loose " + shell_quoted(root / "floor-loose") + " " +
                                                   shell_quoted(old_files) + " " + shell_quoted(new_files) + " " +
                                                   shell_quoted(patch)));
    if (!floor.ok()) return false;
    bench::print_result_row({what + " / every flush it must make", applied->timing, floor.best->timing,
                             applied->peak_mib, 1.2, bench::kEntryBoundPeakLimitMib});
    return true;
}

// Takes "--archive-mib N" out of the arguments and returns the number of the archive's entries,
// one per MiB (a 1 GiB archive without the option). Nothing when N is not a whole number from 1 to
// kMaxArchiveMib.
std::optional<int> take_archive_entries(std::vector<char*>& arguments) {
    static_assert(bench::kLargeGrfEntrySize == 1 << 20);
    const auto option = std::find_if(arguments.begin(), arguments.end(), [](const char* argument) {
        return std::string_view(argument) == "--archive-mib";
    });
    if (option == arguments.end()) return bench::kLargeGrfEntries;
    if (option + 1 == arguments.end()) return std::nullopt;
    const std::string_view text = *(option + 1);
    int mib = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), mib);
    if (error != std::errc() || end != text.data() + text.size() || mib < 1 || mib > kMaxArchiveMib)
        return std::nullopt;
    arguments.erase(option, option + 2);
    return mib;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "apply-grf") return apply_grf_merge(argv[2], argv[3], argv[4]);
    if (argc == 5 && std::string(argv[1]) == "apply-loose") return apply_loose_files(argv[2], argv[3], argv[4]);
    if (argc == 6 && std::string(argv[1]) == "floor-loose")
        return loose_files_floor(argv[2], argv[3], argv[4], argv[5]);

    std::vector<char*> arguments(argv, argv + argc);
    const auto archive_entries = take_archive_entries(arguments);
    const auto options = archive_entries
                             ? bench::parse_bench_options(static_cast<int>(arguments.size()), arguments.data())
                             : std::nullopt;
    if (!options) {
        std::fprintf(stderr, "usage: txn_apply_bench [--quick] [--archive-mib N] [FOLDER]   (N from 1 to %d)\n",
                     kMaxArchiveMib);
        return 2;
    }

    const fs::path root = options->folder / ("txn-apply-bench-" + std::to_string(getpid()));
    fs::create_directories(root);
    bench::print_load("at start");
    const int runs = options->pick(3, 1);
    const bool ok = grf_merge(argv[0], root, options->pick(*archive_entries, 64), runs) &&
                    loose_files_patch(argv[0], root, options->pick(1000, 100), runs);
    bench::print_load("at end");
    fs::remove_all(root);
    return ok ? 0 : 1;
}
