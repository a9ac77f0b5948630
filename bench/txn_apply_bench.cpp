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
//   same 6 times.
//
// Both also hash the patch archive once. The hash passes are timed a second time with openssl,
// whose SHA-256 the program itself uses on Linux. Each transaction runs in a process of its own
// with its peak memory; one run, reported as the ratio of the transaction to its floors.
// Everything sits in the page cache (the floor reads the files the transaction has just read), so
// the numbers compare passes over memory plus the flushes to disk.
//
// Usage: txn_apply_bench [FOLDER]   (default: the system's temporary folder; everything is removed;
//        about 5 GiB are needed at the peak)

#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_process.h"
#include "game_like_content.h"
#include "large_grf.h"
#include "support/archives/thor_writer.h"
#include "timed_command.h"
#include "txn_bench_client.h"

namespace {

namespace fs = std::filesystem;

using bench::shell_quoted;

constexpr int merged_files = 8;
constexpr std::size_t merged_file_size = 256 * 1024;
constexpr int loose_files = 1000;
constexpr std::size_t loose_file_size = 128 * 1024;

grf::Bytes bytes_of(const std::string& text) { return grf::Bytes(text.begin(), text.end()); }

void write_text(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::string loose_file_name(int i) {
    std::array<char, 32> name{};
    std::snprintf(name.data(), name.size(), "file%04d.bin", i);
    return name.data();
}

// Old and new contents differ for every file.
std::uint32_t old_seed(int i) { return static_cast<std::uint32_t>(loose_files + i); }
std::uint32_t new_seed(int i) { return static_cast<std::uint32_t>(i); }

// Even-numbered files replace archive entries; the others are new.
grf::test::ThorArchiveSpec merge_patch() {
    grf::test::ThorArchiveSpec patch;
    patch.merge_flag = 1;
    for (int i = 0; i < merged_files; ++i) {
        const std::string name =
            i % 2 == 0 ? bench::large_grf_entry_name(i) : "data\\patch\\file" + std::to_string(i) + ".txt";
        patch.files.push_back(grf::test::thor_file(name, bytes_of(bench::game_like_content(merged_file_size, new_seed(i)))));
    }
    return patch;
}

// The game's current files (as found under "data") and the patch's new ones, one folder each,
// and the patch that replaces the former with the latter.
grf::test::ThorArchiveSpec write_loose_files(const fs::path& old_files, const fs::path& new_files) {
    fs::create_directories(old_files);
    fs::create_directories(new_files);
    grf::test::ThorArchiveSpec patch;
    for (int i = 0; i < loose_files; ++i) {
        const std::string content = bench::game_like_content(loose_file_size, new_seed(i));
        write_text(old_files / loose_file_name(i), bench::game_like_content(loose_file_size, old_seed(i)));
        write_text(new_files / loose_file_name(i), content);
        patch.files.push_back(grf::test::thor_file("data\\" + loose_file_name(i), bytes_of(content)));
    }
    return patch;
}

// Child process: the GRF-merging transaction.
int apply_grf_merge(const fs::path& work, const fs::path& base, const fs::path& patch) {
    bench::TransactionClient client(work, patch);
    fs::copy_file(base, client.game_dir() / "main.grf");
    const bench::Measurement measurement;
    if (!client.apply_patch()) return 1;
    measurement.report("apply_patch, GRF merge");
    return 0;
}

// Child process: the loose-files transaction.
int apply_loose_files(const fs::path& work, const fs::path& old_files, const fs::path& patch) {
    bench::TransactionClient client(work, patch);
    fs::copy(old_files, client.game_dir() / "data", fs::copy_options::recursive);
    const bench::Measurement measurement;
    if (!client.apply_patch()) return 1;
    measurement.report("apply_patch, loose files");
    return 0;
}

std::string copy_and_flush(const fs::path& from, const fs::path& to) {
    return "cp " + shell_quoted(from) + " " + shell_quoted(to) + " && sync " + shell_quoted(to);
}

std::string copy_folder_and_flush(const fs::path& from, const fs::path& to) {
    return "cp -r " + shell_quoted(from) + " " + shell_quoted(to) + " && sync " + shell_quoted(to) + "/*";
}

struct FloorCopy {
    std::string label;
    std::string command;
};

// Times the floor's copies and its SHA-256 passes (shell words, one per pass), then the same
// passes once more with the SHA-256 of the library the program hashes with on Linux: sha256sum
// may be much slower than it, which would make the floor look higher than it is. Prints the ratio
// of the transaction to both floors.
bool hold_against_floor(const char* what, double applied, const std::vector<FloorCopy>& copies,
                        const std::vector<std::string>& hashed) {
    double copied = 0;
    for (const FloorCopy& copy : copies) {
        const auto seconds = bench::timed_command(copy.label, copy.command);
        if (!seconds) return false;
        copied += *seconds;
    }
    std::string operands;
    for (const std::string& operand : hashed) operands += " " + operand;
    const std::string passes = std::to_string(hashed.size()) + " SHA-256 passes";
    const auto tool_hashing = bench::timed_command(passes + " (sha256sum)", "sha256sum" + operands + " > /dev/null");
    const auto library_hashing =
        bench::timed_command("the same passes (openssl dgst -sha256)", "openssl dgst -sha256" + operands + " > /dev/null");
    if (!tool_hashing || !library_hashing) return false;
    const double floor = copied + *tool_hashing;
    const double library_floor = copied + *library_hashing;
    std::printf("%s: apply_patch %.3f s; floor %.3f s, ratio %.2f; floor hashed with openssl %.3f s, ratio %.2f\n\n", what,
                applied, floor, applied / floor, library_floor, applied / library_floor);
    std::fflush(stdout);
    return true;
}

bool grf_merge(const char* self, const fs::path& root) {
    const fs::path base = root / "base.grf";
    const fs::path patch = root / "grf-merge.thor";
    bench::write_large_grf(base);
    grf::test::write_thor(patch, merge_patch());
    std::printf("GRF merge: %d files of %zu bytes into an archive of %ju bytes\n", merged_files, merged_file_size,
                static_cast<std::uintmax_t>(fs::file_size(base)));

    const auto applied = bench::run_self_timed(
        self, "apply-grf " + shell_quoted(root / "apply") + " " + shell_quoted(base) + " " + shell_quoted(patch));
    if (!applied) return false;

    const fs::path floor_folder = root / "floor";
    fs::create_directories(floor_folder);
    const fs::path target = floor_folder / "main.grf";
    const fs::path stage = floor_folder / "stage";
    const fs::path backup = floor_folder / "backup";
    const fs::path published = floor_folder / "published";
    fs::copy_file(base, target);
    const std::string t = shell_quoted(target), s = shell_quoted(stage);
    const bool ok = hold_against_floor("GRF merge", *applied,
                                       {{"copy to staging (cp, sync)", copy_and_flush(target, stage)},
                                        {"backup copy (cp, sync)", copy_and_flush(target, backup)},
                                        {"publish copy (cp, sync)", copy_and_flush(stage, published)}},
                                       {t, shell_quoted(backup), s, t, s, shell_quoted(published), shell_quoted(patch)});
    fs::remove_all(floor_folder);
    fs::remove(base);
    return ok;
}

bool loose_files_patch(const char* self, const fs::path& root) {
    const fs::path old_files = root / "old-files";
    const fs::path new_files = root / "new-files";
    const fs::path patch = root / "loose.thor";
    grf::test::write_thor(patch, write_loose_files(old_files, new_files));
    std::printf("loose files: %d files of %zu bytes replacing files of the game folder (patch of %ju bytes)\n",
                loose_files, loose_file_size, static_cast<std::uintmax_t>(fs::file_size(patch)));

    const auto applied = bench::run_self_timed(
        self, "apply-loose " + shell_quoted(root / "apply") + " " + shell_quoted(old_files) + " " + shell_quoted(patch));
    if (!applied) return false;

    const fs::path floor_folder = root / "floor";
    fs::create_directories(floor_folder);
    const fs::path payload = floor_folder / "payload";
    const fs::path stage = floor_folder / "stage";
    const fs::path backup = floor_folder / "backup";
    const fs::path published = floor_folder / "published";
    const auto all = [](const fs::path& folder) { return shell_quoted(folder) + "/*"; };
    const bool ok = hold_against_floor(
        "loose files", *applied,
        {{"payload files (cp, sync)", copy_folder_and_flush(new_files, payload)},
         {"copy to staging (cp, sync)", copy_folder_and_flush(payload, stage)},
         {"backup copy (cp, sync)", copy_folder_and_flush(old_files, backup)},
         {"publish copy (cp, sync)", copy_folder_and_flush(stage, published)}},
        {all(old_files), all(backup), all(stage), all(old_files), all(stage), all(published), shell_quoted(patch)});
    fs::remove_all(floor_folder);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "apply-grf") return apply_grf_merge(argv[2], argv[3], argv[4]);
    if (argc == 5 && std::string(argv[1]) == "apply-loose") return apply_loose_files(argv[2], argv[3], argv[4]);

    const fs::path folder = argc == 2 ? argv[1] : fs::temp_directory_path();
    const fs::path root = folder / ("txn-apply-bench-" + std::to_string(getpid()));
    fs::create_directories(root);
    bench::print_load("at start");
    const bool ok = grf_merge(argv[0], root) && loose_files_patch(argv[0], root);
    bench::print_load("at end");
    fs::remove_all(root);
    return ok ? 0 : 1;
}
