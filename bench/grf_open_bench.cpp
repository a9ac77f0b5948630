// Opening a GRF archive of 500,000 entries (whole validation) against inflating its file table
// alone, each in a process of its own with its peak memory; the best of three runs of each is
// reported as a ratio to the inflation. The open's peak memory is held against 1.5 times the
// inflated table and 16 MiB.
//
// Usage: grf_open_bench [--quick] [FOLDER]   (the archive is removed afterwards)

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "bench_options.h"
#include "bench_process.h"
#include "grf/common/zlib_stream.h"
#include "grf/reader/grf_archive.h"
#include "result_row.h"
#include "support/archives/grf_writer.h"

namespace {

void make_archive(const std::filesystem::path& path, int entry_count) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    grf::test::GrfWriter writer(out);
    const std::string content = "sprite frame data";
    const std::string stream = grf::test::zlib_stream(content);
    std::array<char, 64> name{};
    for (int i = 0; i < entry_count; ++i) {
        std::snprintf(name.data(), name.size(), "data\\sprite\\monster\\frame_%06d.spr", i);
        writer.add({.name = name.data(), .content = content, .stream = stream});
    }
    writer.finish();
}

std::uint32_t u32_at(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value |= std::uint32_t{static_cast<std::uint8_t>(bytes[at + i])} << (8 * i);
    return value;
}

// The file table's stored and inflated sizes, as the header and the table's own start say; the
// stream is left at the start of the stored table.
struct TableSizes {
    std::uint32_t stored;
    std::uint32_t inflated;
};

TableSizes seek_table(std::ifstream& in) {
    std::string header(46, '\0');
    in.read(header.data(), 46);
    in.seekg(u32_at(header, 30) + 46);
    std::string sizes(8, '\0');
    in.read(sizes.data(), 8);
    return {u32_at(sizes, 0), u32_at(sizes, 4)};
}

int open_archive(const std::filesystem::path& path, std::size_t entry_count) {
    const bench::Measurement measurement;
    const auto archive = grf::GrfArchive::open(path);
    if (!archive || archive->entries().size() != entry_count) return 1;
    measurement.report("open (validate " + std::to_string(entry_count) + " entries)");
    return 0;
}

int inflate_table(const std::filesystem::path& path) {
    const bench::Measurement measurement;
    std::ifstream in(path, std::ios::binary);
    const TableSizes sizes = seek_table(in);
    grf::Bytes stream(sizes.stored);
    in.read(reinterpret_cast<char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
    const auto table = grf::inflate_zlib(stream, std::size_t{sizes.inflated} + 1);
    if (!in || !table || table->size() != sizes.inflated) return 1;
    measurement.report("inflate the table alone (" + std::to_string(table->size()) + " bytes inflated)");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "open") return open_archive(argv[2], std::stoul(argv[3]));
    if (argc == 3 && std::string(argv[1]) == "inflate") return inflate_table(argv[2]);
    const auto options = bench::parse_bench_options(argc, argv);
    if (!options) {
        std::fprintf(stderr, "usage: grf_open_bench [--quick] [FOLDER]\n");
        return 2;
    }

    const int entry_count = options->pick(500'000, 50'000);
    const int runs = options->pick(3, 1);
    const std::filesystem::path path = options->folder / "grf-open-bench.grf";
    make_archive(path, entry_count);
    std::ifstream archive(path, std::ios::binary);
    const TableSizes table = seek_table(archive);
    std::printf("archive: %d entries, %ju bytes, table of %u bytes inflated\n", entry_count,
                static_cast<std::uintmax_t>(std::filesystem::file_size(path)), table.inflated);
    bench::Best open, inflate;
    for (int run = 0; run < runs; ++run) {
        open.take(
            bench::run_self_timed(argv[0], "open " + bench::shell_quoted(path) + " " + std::to_string(entry_count)));
        inflate.take(bench::run_self_timed(argv[0], "inflate " + bench::shell_quoted(path)));
    }
    std::filesystem::remove(path);
    if (!open.ok() || !inflate.ok()) return 1;
    const double table_mib = static_cast<double>(table.inflated) / 1048576.0;
    std::printf("best of %d: open takes %.2fx the time of inflating the table alone\n", runs,
                open.best->timing.seconds / inflate.best->timing.seconds);
    bench::print_result_row({"GRF open, " + std::to_string(entry_count) + " entries / inflate its table",
                             open.best->timing, inflate.best->timing, open.best->peak_mib, 2.0, 1.5 * table_mib + 16});
    return 0;
}
