// Extracting every entry of a THOR archive of 512 MiB content with extract_entry, in the order of
// the archive, against zlib inflating the same streams from memory into one buffer that is already
// faulted in (the inflater alone). The ratio of the two is the extraction's overhead: file reads,
// checks, and output buffers. Each kRuns in a process of its own with its peak memory; the best of
// three kRuns of each is reported.
//
// Usage: thor_extract_bench [--quick] [FOLDER]   (the archive is removed afterwards)

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "archive_checks/entry_extraction.h"
#include "bench_options.h"
#include "bench_process.h"
#include "grf/common/zlib_stream.h"
#include "result_row.h"
#include "support/archives/thor_writer.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kPerEntryLimit = 134217728;
constexpr int kRuns = 3;

// Text-like content that compresses about as well as game data does; entries of 4 KiB to 1 MiB.
grf::Bytes content_for(std::size_t index, std::mt19937& random) {
    static const std::vector<std::string> words = {"sprite", "texture",  "palette", "0x7f3a", "monster",
                                                   "item",   "\x81\x9d", "map",     "npc",    "guild",
                                                   "quest",  "=",        "\r\n"};
    const std::size_t size = 4096 + (index * 7919) % (1u << 19) * 2;
    grf::Bytes content;
    content.reserve(size);
    while (content.size() < size) {
        const std::string& word = words[random() % words.size()];
        content.insert(content.end(), word.begin(), word.end());
        content.push_back(static_cast<std::uint8_t>(random()));
    }
    content.resize(size);
    return content;
}

// Writes the archive; the total size of its entries' content.
std::uint64_t write_archive(const fs::path& path, std::size_t entry_count) {
    std::mt19937 random(1234);
    grf::test::ThorArchiveSpec description;
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < entry_count; ++i) {
        const grf::Bytes content = content_for(i, random);
        grf::test::ThorFileSpec file = grf::test::thor_file("data\\entry" + std::to_string(i) + ".bin", {});
        file.stream = grf::deflate_zlib(content);
        file.decompressed_size = static_cast<std::uint32_t>(content.size());
        total += content.size();
        description.files.push_back(std::move(file));
    }
    grf::test::write_thor(path, description);
    return total;
}

std::vector<const grf::ThorEntry*> in_archive_order(const grf::ThorArchive& archive) {
    std::vector<const grf::ThorEntry*> entries;
    for (const auto& [name, entry] : archive.entries()) entries.push_back(&entry);
    std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->offset < b->offset; });
    return entries;
}

int extract_all(const fs::path& path) {
    const bench::Measurement measurement;
    auto archive = grf::ThorArchive::open(path);
    if (!archive) return 1;
    tarvo::ExtractionBuffers buffers;
    for (const grf::ThorEntry* entry : in_archive_order(*archive)) {
        auto content = tarvo::extract_entry(*archive, *entry, kPerEntryLimit, buffers);
        if (!content) {
            std::printf("extract_entry failed: %s\n", tarvo::full_text(content.error()).c_str());
            return 1;
        }
    }
    measurement.report("extract_entry, every entry");
    return 0;
}

int inflate_all(const fs::path& path) {
    auto archive = grf::ThorArchive::open(path);
    if (!archive) return 1;
    std::vector<grf::Bytes> streams;
    std::uint64_t largest = 0;
    for (const grf::ThorEntry* entry : in_archive_order(*archive)) {
        auto stream = archive->read_stored_stream(*entry);
        if (!stream) return 1;
        streams.push_back(std::move(*stream));
        largest = std::max(largest, entry->decompressed_size);
    }
    grf::Bytes content(largest);
    const bench::Measurement measurement;
    for (const grf::Bytes& stream : streams) {
        uLongf length = static_cast<uLongf>(content.size());
        if (uncompress(content.data(), &length, stream.data(), static_cast<uLong>(stream.size())) != Z_OK) return 1;
    }
    measurement.report("zlib uncompress of every stream from memory");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "extract") return extract_all(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "inflate") return inflate_all(argv[2]);
    const auto options = bench::parse_bench_options(argc, argv);
    if (!options) {
        std::fprintf(stderr, "usage: thor_extract_bench [--quick] [FOLDER]\n");
        return 2;
    }

    const fs::path path = options->folder / "thor-extract-bench.thor";
    const std::uint64_t content = write_archive(path, options->pick<std::size_t>(1024, 64));
    std::printf("archive: %ju bytes holding %ju bytes of content\n", static_cast<std::uintmax_t>(fs::file_size(path)),
                static_cast<std::uintmax_t>(content));
    bench::print_load("before");
    bench::Best extract, inflate;
    for (int run = 0; run < options->pick(kRuns, 1); ++run) {
        extract.take(bench::run_self_timed(argv[0], "extract " + bench::shell_quoted(path)));
        inflate.take(bench::run_self_timed(argv[0], "inflate " + bench::shell_quoted(path)));
    }
    bench::print_load("after");
    fs::remove(path);
    if (!extract.ok() || !inflate.ok()) return 1;
    bench::print_result_row({"extraction of " + std::to_string(content >> 20) + " MiB / zlib inflate alone",
                             extract.best->timing, inflate.best->timing, extract.best->peak_mib, 1.2,
                             bench::kEntryBoundPeakLimitMib});
    return 0;
}
