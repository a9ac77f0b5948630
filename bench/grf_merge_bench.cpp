// Merging 1,000 files (half of them replacing entries) into a 1 GiB GRF archive with GrfBuilder,
// against writing the same compressed bytes at the end of the archive, and against compressing
// them alone. Each measurement runs in a process of its own with its peak memory.
//
// Usage: grf_merge_bench [FOLDER]   (default: the system's temporary folder; everything is removed)

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_process.h"
#include "game_like_content.h"
#include "grf/builder/grf_builder.h"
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

int merge(const fs::path& base, const fs::path& sources) {
    const fs::path work = base.parent_path() / "grf-merge-bench-work.grf";
    fs::copy_file(base, work, fs::copy_options::overwrite_existing);
    const bench::Measurement measurement;
    {
        auto builder = grf::GrfBuilder::open(work);
        if (!builder) return 1;
        for (int i = 0; i < merged_files; ++i) {
            auto source = grf::ArchiveFile::open_for_reading(source_path(sources, i));
            if (!source || !builder->add_file(merged_name(i), std::move(*source))) return 1;
        }
        if (!builder->finish()) return 1;
    }
    measurement.report("GrfBuilder: open, 1000 additions, finish");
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

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "merge") return merge(argv[2], argv[3]);
    if (argc == 4 && std::string(argv[1]) == "write") return write_compressed(argv[2], argv[3]);
    if (argc == 3 && std::string(argv[1]) == "compress") return compress_only(argv[2]);

    const fs::path folder = argc == 2 ? argv[1] : fs::temp_directory_path();
    const fs::path base = folder / "grf-merge-bench-base.grf";
    const fs::path sources = folder / "grf-merge-bench-sources";
    bench::write_large_grf(base);
    make_sources(sources);
    std::printf("archive: %ju bytes; %d files of %zu bytes to merge\n", static_cast<std::uintmax_t>(fs::file_size(base)),
                merged_files, merged_file_size);
    const std::string paths = bench::shell_quoted(base) + " " + bench::shell_quoted(sources);
    bool ok = true;
    for (int run = 0; run < runs && ok; ++run) {
        ok = bench::run_self(argv[0], "merge " + paths) && bench::run_self(argv[0], "write " + paths) &&
             bench::run_self(argv[0], "compress " + bench::shell_quoted(sources));
    }
    fs::remove(base);
    fs::remove_all(sources);
    return ok ? 0 : 1;
}
