// The staff's make-patch of 1 GiB of game-like content in 1,024 files, on 2 compression workers,
// against deflating the same files on one thread (read, compress at level 6, nothing written): the
// whole command (the checks before, the writing, the read-back of the written archive through the
// player's program's reader, integrity list and extraction) must take at most 0.6 times as long.
// Each measurement runs in a process of its own with its peak memory; the best of three of each.
//
// Usage: make_patch_bench [--quick] [FOLDER]   (everything is removed afterwards)

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "bench_options.h"
#include "bench_process.h"
#include "game_like_content.h"
#include "grf/common/zlib_stream.h"
#include "make_patch.h"
#include "result_row.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kFileSize = 1024 * 1024;

fs::path source_path(const fs::path& sources, int i) {
    return sources / ("data" + std::to_string(i % 8)) / ("file" + std::to_string(i) + ".bin");
}

void make_sources(const fs::path& sources, int files) {
    for (int i = 0; i < files; ++i) {
        const std::string content = bench::game_like_content(kFileSize, static_cast<std::uint32_t>(i));
        fs::create_directories(source_path(sources, i).parent_path());
        std::ofstream(source_path(sources, i), std::ios::binary)
            .write(content.data(), static_cast<std::streamsize>(content.size()));
    }
}

int make(const fs::path& sources, const fs::path& output, unsigned workers) {
    const bench::Measurement measurement;
    auto made = tarvo::staff::make_patch({sources, output, std::nullopt, std::nullopt, workers});
    if (!made) {
        std::fprintf(stderr, "make-patch failed: %s\n", tarvo::full_text(made.error()).c_str());
        return 1;
    }
    measurement.report("make-patch on " + std::to_string(workers) + " workers (" + std::to_string(made->archive_bytes) +
                       " bytes)");
    fs::remove(output);
    return 0;
}

int deflate_alone(const fs::path& sources, int files) {
    const bench::Measurement measurement;
    std::uint64_t total = 0;
    std::string content;
    for (int i = 0; i < files; ++i) {
        std::ifstream in(source_path(sources, i), std::ios::binary);
        content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        total += grf::deflate_zlib({reinterpret_cast<const std::uint8_t*>(content.data()), content.size()}).size();
    }
    measurement.report("read and deflate on one thread (" + std::to_string(total) + " bytes)");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "make")
        return make(argv[2], argv[3], static_cast<unsigned>(std::stoul(argv[4])));
    if (argc == 4 && std::string(argv[1]) == "deflate") return deflate_alone(argv[2], std::stoi(argv[3]));
    const auto options = bench::parse_bench_options(argc, argv);
    if (!options) {
        std::fprintf(stderr, "usage: make_patch_bench [--quick] [FOLDER]\n");
        return 2;
    }

    const int files = options->pick(1024, 32);
    const int runs = options->pick(3, 1);
    const fs::path sources = options->folder / "make-patch-bench-sources";
    const fs::path output = options->folder / "make-patch-bench.thor";
    make_sources(sources, files);
    std::printf("%d files of %zu bytes; %u cores\n", files, kFileSize, std::thread::hardware_concurrency());
    bench::print_load("before");
    bench::Best two_workers, deflate_floor;
    for (int run = 0; run < runs; ++run) {
        two_workers.take(bench::run_self_timed(
            argv[0], "make " + bench::shell_quoted(sources) + " " + bench::shell_quoted(output) + " 2"));
        deflate_floor.take(
            bench::run_self_timed(argv[0], "deflate " + bench::shell_quoted(sources) + " " + std::to_string(files)));
    }
    bench::print_load("after");
    fs::remove_all(sources);
    if (!two_workers.ok() || !deflate_floor.ok()) return 1;
    std::printf("best of %d: make-patch on 2 workers %.2fx of deflating on one thread (%.3f s)\n", runs,
                two_workers.best->timing.seconds / deflate_floor.best->timing.seconds,
                deflate_floor.best->timing.seconds);
    bench::print_result_row({"make-patch of " + std::to_string(files) + " MiB, 2 workers / deflate on 1 core",
                             two_workers.best->timing, deflate_floor.best->timing, two_workers.best->peak_mib, 0.6,
                             bench::kEntryBoundPeakLimitMib});
    return 0;
}
