// Merging 1,000 files (half of them replacing entries) into a 1 GiB GRF archive with GrfBuilder:
// one add_file after another, and as one list of changes compressed on 1 and on 2 worker threads.
// Floors: writing the same compressed bytes at the end of the archive, and reading and
// compressing the sources on one thread. Each measurement runs in a process of its own with its
// peak memory; the best of three runs of each is reported against the compression floor, and the
// list of changes on 1 and on 2 workers against add_file one by one, which 2 workers must beat
// 1.8 times.
//
// Usage: grf_merge_bench [--quick] [FOLDER]   (everything is removed afterwards)

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_options.h"
#include "bench_process.h"
#include "game_like_content.h"
#include "grf/builder/grf_builder.h"
#include "grf/builder/grf_changes.h"
#include "grf/common/zlib_stream.h"
#include "large_grf.h"
#include "result_row.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMergedFileSize = 64 * 1024;

std::string numbered(std::string prefix, int i, const char* suffix) {
    prefix += std::to_string(i);
    prefix += suffix;
    return prefix;
}
// Even-numbered files replace archive entries; the others are new.
std::string merged_name(int i) {
    return i % 2 == 0 ? bench::large_grf_entry_name(i) : numbered("data\\patch\\file", i, ".txt");
}
fs::path source_path(const fs::path& sources, int i) { return sources / numbered("", i, ".src"); }

void make_sources(const fs::path& sources, int merged_files) {
    fs::create_directories(sources);
    for (int i = 0; i < merged_files; ++i) {
        const std::string content = bench::game_like_content(kMergedFileSize, static_cast<std::uint32_t>(i));
        std::ofstream(source_path(sources, i), std::ios::binary)
            .write(content.data(), static_cast<std::streamsize>(content.size()));
    }
}

std::vector<grf::Bytes> compressed_sources(const fs::path& sources, int merged_files) {
    std::vector<grf::Bytes> streams;
    for (int i = 0; i < merged_files; ++i) {
        std::ifstream in(source_path(sources, i), std::ios::binary);
        const std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        streams.push_back(grf::deflate_zlib({reinterpret_cast<const std::uint8_t*>(content.data()), content.size()}));
    }
    return streams;
}

// Merges with add_file one after another (workers 0), or as one list of changes on `workers`.
int merge(const fs::path& base, const fs::path& sources, int merged_files, unsigned workers) {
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
    const std::string changed = std::to_string(merged_files);
    measurement.report(workers == 0 ? "GrfBuilder: open, " + changed + " x add_file, finish"
                                    : numbered("GrfBuilder: open, " + changed + " changes on ",
                                               static_cast<int>(workers), " workers, finish"));
    fs::remove(work);
    return 0;
}

int write_compressed(const fs::path& base, const fs::path& sources, int merged_files) {
    const fs::path work = base.parent_path() / "grf-merge-bench-work.grf";
    fs::copy_file(base, work, fs::copy_options::overwrite_existing);
    const std::vector<grf::Bytes> streams = compressed_sources(sources, merged_files);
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

int compress_only(const fs::path& sources, int merged_files) {
    const bench::Measurement measurement;
    std::size_t total = 0;
    for (const grf::Bytes& stream : compressed_sources(sources, merged_files)) total += stream.size();
    measurement.report(numbered("read and compress the sources alone (", static_cast<int>(total), " bytes)"));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::string(argv[1]) == "merge")
        return merge(argv[2], argv[3], std::stoi(argv[4]), static_cast<unsigned>(std::stoul(argv[5])));
    if (argc == 5 && std::string(argv[1]) == "write") return write_compressed(argv[2], argv[3], std::stoi(argv[4]));
    if (argc == 4 && std::string(argv[1]) == "compress") return compress_only(argv[2], std::stoi(argv[3]));
    const auto options = bench::parse_bench_options(argc, argv);
    if (!options) {
        std::fprintf(stderr, "usage: grf_merge_bench [--quick] [FOLDER]\n");
        return 2;
    }

    const int merged_files = options->pick(1000, 100);
    const int runs = options->pick(3, 1);
    const fs::path base = options->folder / "grf-merge-bench-base.grf";
    const fs::path sources = options->folder / "grf-merge-bench-sources";
    bench::write_large_grf(base, options->pick(bench::kLargeGrfEntries, 64));
    make_sources(sources, merged_files);
    std::printf("archive: %ju bytes; %d files of %zu bytes to merge; %u cores\n",
                static_cast<std::uintmax_t>(fs::file_size(base)), merged_files, kMergedFileSize,
                std::thread::hardware_concurrency());
    bench::print_load("before");
    const std::string paths = bench::shell_quoted(base) + " " + bench::shell_quoted(sources);
    const std::string count = " " + std::to_string(merged_files);
    bench::Best one_by_one, one_worker, two_workers, write_floor, compress_floor;
    for (int run = 0; run < runs; ++run) {
        one_by_one.take(bench::run_self_timed(argv[0], "merge " + paths + count + " 0"));
        one_worker.take(bench::run_self_timed(argv[0], "merge " + paths + count + " 1"));
        two_workers.take(bench::run_self_timed(argv[0], "merge " + paths + count + " 2"));
        write_floor.take(bench::run_self_timed(argv[0], "write " + paths + count));
        compress_floor.take(bench::run_self_timed(argv[0], "compress " + bench::shell_quoted(sources) + count));
    }
    bench::print_load("after");
    fs::remove(base);
    fs::remove_all(sources);
    for (const bench::Best* best : {&one_by_one, &one_worker, &two_workers, &write_floor, &compress_floor}) {
        if (!best->ok()) return 1;
    }
    const double floor = compress_floor.best->timing.seconds;
    const double today = one_by_one.best->timing.seconds;
    const double one = one_worker.best->timing.seconds, two = two_workers.best->timing.seconds;
    std::printf("best of %d, against compressing alone on one thread (%.3f s):\n", runs, floor);
    std::printf("  add_file one by one %.2fx, 1 worker %.2fx, 2 workers %.2fx; write alone %.2fx\n", today / floor,
                one / floor, two / floor, write_floor.best->timing.seconds / floor);
    std::printf("  2 workers are %.2fx as fast as add_file one by one, %.2fx as fast as 1 worker\n", today / two,
                one / two);
    const std::string merged = "GRF merge of " + std::to_string(merged_files) + " files, ";
    bench::print_result_row({merged + "1 worker / add_file one by one", one_worker.best->timing,
                             one_by_one.best->timing, one_worker.best->peak_mib, std::nullopt,
                             bench::kEntryBoundPeakLimitMib});
    bench::print_result_row({merged + "2 workers / add_file one by one", two_workers.best->timing,
                             one_by_one.best->timing, two_workers.best->peak_mib, 1 / 1.8,
                             bench::kEntryBoundPeakLimitMib});
    bench::print_result_row({merged + "2 workers / 1 worker", two_workers.best->timing, one_worker.best->timing,
                             two_workers.best->peak_mib, std::nullopt, bench::kEntryBoundPeakLimitMib});
    return 0;
}
