// Merging 1,000 files (half of them replacing entries) into a 1 GiB GRF archive with GrfBuilder,
// against writing the same compressed bytes at the end of the archive, and against compressing
// them alone. Each measurement runs in a process of its own with its peak memory.
//
// Usage: grf_merge_bench [FOLDER]   (default: the system's temporary folder; everything is removed)

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "grf/builder/grf_builder.h"
#include "grf/common/zlib_stream.h"
#include "grf_bench_process.h"
#include "support/archives/grf_writer.h"

namespace {

namespace fs = std::filesystem;

constexpr int archive_entries = 1024;
constexpr std::size_t archive_entry_size = 1024 * 1024;  // 1 GiB in all
constexpr int merged_files = 1000;
constexpr std::size_t merged_file_size = 64 * 1024;
constexpr int runs = 3;

std::string numbered(std::string prefix, int i, const char* suffix) {
    prefix += std::to_string(i);
    prefix += suffix;
    return prefix;
}
std::string entry_name(int i) { return numbered("data\\model\\part", i, ".bin"); }
// Even-numbered files replace archive entries; the others are new.
std::string merged_name(int i) { return i % 2 == 0 ? entry_name(i) : numbered("data\\patch\\file", i, ".txt"); }
fs::path source_path(const fs::path& sources, int i) { return sources / numbered("", i, ".src"); }

void make_archive(const fs::path& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    grf::test::GrfWriter writer(out);
    std::mt19937_64 random(1);
    std::string stored(archive_entry_size, '\0');
    for (int i = 0; i < archive_entries; ++i) {
        // Only validation looks at these entries: their stored bytes need not inflate.
        for (char& byte : stored) byte = static_cast<char>(random());
        writer.add({.name = entry_name(i), .stream = stored, .real_size = archive_entry_size});
    }
    writer.finish();
}

// Text-like content that compresses about as well as game data does.
void make_sources(const fs::path& sources) {
    fs::create_directories(sources);
    const char* words[] = {"sprite ", "monster ", "0x3F ", "item_id=", "\r\n", "map ", "skill ", "1024 "};
    std::mt19937 random(2);
    for (int i = 0; i < merged_files; ++i) {
        std::string content;
        while (content.size() < merged_file_size) {
            content += words[random() % 8];
            content.push_back(static_cast<char>(random()));
        }
        content.resize(merged_file_size);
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
    const grf::bench::Measurement measurement;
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
    const grf::bench::Measurement measurement;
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
    const grf::bench::Measurement measurement;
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
    make_archive(base);
    make_sources(sources);
    std::printf("archive: %ju bytes; %d files of %zu bytes to merge\n", static_cast<std::uintmax_t>(fs::file_size(base)),
                merged_files, merged_file_size);
    const std::string paths = "'" + base.string() + "' '" + sources.string() + "'";
    bool ok = true;
    for (int run = 0; run < runs && ok; ++run) {
        ok = grf::bench::run_self(argv[0], "merge " + paths) && grf::bench::run_self(argv[0], "write " + paths) &&
             grf::bench::run_self(argv[0], "compress '" + sources.string() + "'");
    }
    fs::remove(base);
    fs::remove_all(sources);
    return ok ? 0 : 1;
}
