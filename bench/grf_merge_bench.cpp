// Merging 1,000 files (half of them replacing entries) into a 1 GiB GRF archive with GrfBuilder:
// one add_file after another, and as one list of changes compressed on 1 and on 2 worker threads.
// Floors: writing the same compressed bytes at the end of the archive, and reading and
// compressing the sources on one thread. Each measurement runs in a process of its own with its
// peak memory; the best of three runs of each is reported against the compression floor.
//
// Usage: grf_merge_bench [FOLDER]   (default: the system's temporary folder; everything is removed)

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_process.h"
#include "game_like_content.h"
#include "grf/builder/grf_builder.h"
#include "grf/builder/grf_changes.h"
#include "grf/common/zlib_stream.h"
#include "large_grf.h"

namespace {

namespace fs = std::filesystem;

constexpr int merged_files = 1000;
constexpr std::size_t merged_file_size = 64 * 1024;
constexpr int runs = 3;

std::string numbered(std::string prefix, int i, const char* suffix) {
    prefix += std::to_string(i);
    prefix += suffix;
    return prefix;
}
// Even-numbered files replace archive entries; the others are new.
std::string merged_name(int i) { return i % 2 == 0 ? bench::large_grf_entry_name(i) : numbered("data\\patch\\file", i, ".txt"); }
fs::path source_path(const fs::path& sources, int i) { return sources / numbered("", i, ".src"); }

void make_sources(const fs::path& sources) {
    fs::create_directories(sources);
    for (int i = 0; i < merged_files; ++i) {
        const std::string content = bench::game_like_content(merged_file_size, static_cast<std::uint32_t>(i));
        std::ofstream(source_path(sources, i), std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
    }
}

std::vector<grf::Bytes> compressed_sources(const fs::path& sources) {
    std::vector<grf::Bytes> streams;
    for (int i = 0; i < merged_files; ++i) {
        std::ifstream in(source_path(sources, i), std::ios::binary);
        const std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        streams.push_back(grf::deflate_zlib({reinterpret_cast<const std::uint8_t*>(content.data()), content.size()}));
    }
    return streams;
}

// Merges with add_file one after another (workers 0), or as one list of changes on `workers`.
int merge(const fs::path& base, const fs::path& sources, unsigned workers) {
    const fs::path work = base.parent_path() / "grf-merge-bench-work.grf";
    fs::copy_file(base, work, fs::copy_options::overwrite_existing);
    std::vector<grf::GrfChange> changes;
    for (int i = 0; i < merged_files; ++i) changes.push_back({merged_name(i), source_path(sources, i)});
    const bench::Measurement measurement;
    {
        auto builder = grf::GrfBuilder::open(work);
        if (!builder) return 1;
        if (workers == 0) {
            for (const grf::GrfChange& change : changes) {
                auto source = grf::ArchiveFile::open_for_reading(*change.source);
                if (!source || !builder->add_file(change.name, std::move(*source))) return 1;
            }
        } else if (!grf::apply_grf_changes(*builder, changes, workers)) {
            return 1;
        }
        if (!builder->finish()) return 1;
    }
    measurement.report(workers == 0 ? std::string("GrfBuilder: open, 1000 x add_file, finish")
                                    : numbered("GrfBuilder: open, 1000 changes on ", static_cast<int>(workers), " workers, finish"));
    fs::remove(work);
    return 0;
}

int write_compressed(const fs::path& base, const fs::path& sources) {
    const fs::path work = base.parent_path() / "grf-merge-bench-work.grf";
    fs::copy_file(base, work, fs::copy_options::overwrite_existing);
    const std::vector<grf::Bytes> streams = compressed_sources(sources);
    const bench::Measurement measurement;
    {
        std::ofstream out(work, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(0, std::ios::end);
        for (const grf::Bytes& stream : streams) {
            out.write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
        }
        if (!out.flush()) return 1;
    }
    measurement.report("write the compressed bytes alone");
    fs::remove(work);
    return 0;
}

int compress_only(const fs::path& sources) {
    const bench::Measurement measurement;
    std::size_t total = 0;
    for (const grf::Bytes& stream : compressed_sources(sources)) total += stream.size();
    measurement.report(numbered("read and compress the sources alone (", static_cast<int>(total), " bytes)"));
    return 0;
}

// The shortest of several wall-clock times; nothing once a run has failed.
struct Best {
    std::optional<double> seconds;
    bool failed = false;
    void take(std::optional<double> run) {
        failed = failed || !run;
        if (run && (!seconds || *run < *seconds)) seconds = run;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "merge") return merge(argv[2], argv[3], static_cast<unsigned>(std::stoul(argv[4])));
    if (argc == 4 && std::string(argv[1]) == "write") return write_compressed(argv[2], argv[3]);
    if (argc == 3 && std::string(argv[1]) == "compress") return compress_only(argv[2]);

    const fs::path folder = argc == 2 ? argv[1] : fs::temp_directory_path();
    const fs::path base = folder / "grf-merge-bench-base.grf";
    const fs::path sources = folder / "grf-merge-bench-sources";
    bench::write_large_grf(base);
    make_sources(sources);
    std::printf("archive: %ju bytes; %d files of %zu bytes to merge; %u cores\n",
                static_cast<std::uintmax_t>(fs::file_size(base)), merged_files, merged_file_size,
                std::thread::hardware_concurrency());
    bench::print_load("before");
    const std::string paths = bench::shell_quoted(base) + " " + bench::shell_quoted(sources);
    Best one_by_one, one_worker, two_workers, write_floor, compress_floor;
    for (int run = 0; run < runs; ++run) {
        one_by_one.take(bench::run_self_timed(argv[0], "merge " + paths + " 0"));
        one_worker.take(bench::run_self_timed(argv[0], "merge " + paths + " 1"));
        two_workers.take(bench::run_self_timed(argv[0], "merge " + paths + " 2"));
        write_floor.take(bench::run_self_timed(argv[0], "write " + paths));
        compress_floor.take(bench::run_self_timed(argv[0], "compress " + bench::shell_quoted(sources)));
    }
    bench::print_load("after");
    fs::remove(base);
    fs::remove_all(sources);
    for (const Best* best : {&one_by_one, &one_worker, &two_workers, &write_floor, &compress_floor}) {
        if (best->failed) return 1;
    }
    const double floor = *compress_floor.seconds;
    std::printf("best of %d, against compressing alone on one thread (%.3f s):\n", runs, floor);
    std::printf("  add_file one by one %.2fx, 1 worker %.2fx, 2 workers %.2fx; write alone %.2fx\n",
                *one_by_one.seconds / floor, *one_worker.seconds / floor, *two_workers.seconds / floor,
                *write_floor.seconds / floor);
    std::printf("  2 workers are %.2fx as fast as add_file one by one, %.2fx as fast as 1 worker\n",
                *one_by_one.seconds / *two_workers.seconds, *one_worker.seconds / *two_workers.seconds);
    return 0;
}
