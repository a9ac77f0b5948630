// Opening a GRF archive of 500,000 entries (whole validation) against inflating its file table
// alone, each in a process of its own with its peak memory; the best of three runs of each is
// reported as a ratio to the inflation.
//
// Usage: grf_open_bench [FOLDER]   (default: the system's temporary folder; the archive is removed)

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "grf/common/zlib_stream.h"
#include "grf/reader/grf_archive.h"
#include "bench_process.h"
#include "support/archives/grf_writer.h"

namespace {

constexpr int entry_count = 500'000;
constexpr int runs = 3;

void make_archive(const std::filesystem::path& path) {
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

int open_archive(const std::filesystem::path& path) {
    const bench::Measurement measurement;
    const auto archive = grf::GrfArchive::open(path);
    if (!archive || archive->entries().size() != entry_count) return 1;
    measurement.report("open (validate 500000 entries)");
    return 0;
}

int inflate_table(const std::filesystem::path& path) {
    const bench::Measurement measurement;
    std::ifstream in(path, std::ios::binary);
    std::string header(46, '\0');
    in.read(header.data(), 46);
    in.seekg(u32_at(header, 30) + 46);
    std::string sizes(8, '\0');
    in.read(sizes.data(), 8);
    grf::Bytes stream(u32_at(sizes, 0));
    in.read(reinterpret_cast<char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
    const auto table = grf::inflate_zlib(stream, std::size_t{u32_at(sizes, 4)} + 1);
    if (!in || !table || table->size() != u32_at(sizes, 4)) return 1;
    measurement.report("inflate the table alone (" + std::to_string(table->size()) + " bytes inflated)");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "open") return open_archive(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "inflate") return inflate_table(argv[2]);

    const std::filesystem::path folder = argc == 2 ? argv[1] : std::filesystem::temp_directory_path();
    const std::filesystem::path path = folder / "grf-open-bench.grf";
    make_archive(path);
    std::printf("archive: %d entries, %ju bytes\n", entry_count, static_cast<std::uintmax_t>(std::filesystem::file_size(path)));
    std::optional<double> best_open;
    std::optional<double> best_inflate;
    for (int run = 0; run < runs; ++run) {
        const auto opened = bench::run_self_timed(argv[0], "open " + bench::shell_quoted(path));
        const auto inflated = bench::run_self_timed(argv[0], "inflate " + bench::shell_quoted(path));
        if (!opened || !inflated) return 1;
        best_open = std::min(best_open.value_or(*opened), *opened);
        best_inflate = std::min(best_inflate.value_or(*inflated), *inflated);
    }
    std::filesystem::remove(path);
    std::printf("best of %d: open takes %.2fx the time of inflating the table alone\n", runs, *best_open / *best_inflate);
    return 0;
}
