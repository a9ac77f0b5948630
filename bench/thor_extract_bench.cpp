// Extracting every entry of a large THOR archive, against zlib inflating the same streams
// straight from memory. The ratio of the two times is the reader's overhead (file reads,
// checks, growing output). "peak_rss_mib" is the process's peak resident memory during the
// benchmark, "rss_before_mib" what it held before (the fixture's streams among it).

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "archive_checks/entry_extraction.h"
#include "grf/common/zlib_stream.h"
#include "support/archives/scratch_folder.h"
#include "support/archives/thor_writer.h"

namespace {

constexpr std::size_t entry_count = 256;
constexpr std::uint64_t per_entry_limit = 134217728;

// Text-like content that compresses about as well as game data does.
grf::Bytes content_for(std::size_t index, std::mt19937& random) {
    static const std::vector<std::string> words = {"sprite", "texture", "palette", "0x7f3a", "monster", "item",
                                                   "\x81\x9d", "map", "npc", "guild", "quest", "=", "\r\n"};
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

struct Fixture {
    grf::test::ScratchFolder folder;
    std::filesystem::path path = folder / "large.thor";
    std::vector<grf::Bytes> streams;
    std::vector<std::size_t> sizes;
    std::uint64_t total_content = 0;

    Fixture() {
        std::mt19937 random(1234);
        grf::test::ThorArchiveSpec description;
        for (std::size_t i = 0; i < entry_count; ++i) {
            const grf::Bytes content = content_for(i, random);
            grf::test::ThorFileSpec file = grf::test::thor_file("data\\entry" + std::to_string(i) + ".bin", {});
            file.stream = grf::deflate_zlib(content);
            file.decompressed_size = static_cast<std::uint32_t>(content.size());
            streams.push_back(*file.stream);
            sizes.push_back(content.size());
            total_content += content.size();
            description.files.push_back(std::move(file));
        }
        grf::test::write_thor(path, description);
    }
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

// Starts a fresh peak-memory measurement (Linux): hands freed heap back to the system, then
// resets the process's VmHWM to its current resident size.
void reset_peak_memory() {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

// A memory figure of this process from /proc/self/status ("VmHWM:" peak, "VmRSS:" current).
double memory_mib(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::stod(line.substr(field.size())) / 1024.0;
    return 0;
}

void BM_ExtractAllEntries(benchmark::State& state) {
    Fixture& data = fixture();
    reset_peak_memory();
    state.counters["rss_before_mib"] = memory_mib("VmRSS:");
    for (auto _ : state) {
        auto archive = grf::ThorArchive::open(data.path);
        if (!archive) {
            state.SkipWithError(archive.error().text().c_str());
            return;
        }
        std::vector<const grf::ThorEntry*> entries;
        for (const auto& [name, entry] : archive->entries()) entries.push_back(&entry);
        std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->offset < b->offset; });
        for (const grf::ThorEntry* entry : entries) {
            auto content = tarvo::extract_entry(*archive, *entry, per_entry_limit);
            if (!content) {
                state.SkipWithError(tarvo::full_text(content.error()).c_str());
                return;
            }
            benchmark::DoNotOptimize(content->data());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.total_content));
    state.counters["content_mib"] = static_cast<double>(data.total_content) / 1048576.0;
    state.counters["peak_rss_mib"] = memory_mib("VmHWM:");
}

void BM_InflateStreamsDirectly(benchmark::State& state) {
    Fixture& data = fixture();
    reset_peak_memory();
    state.counters["rss_before_mib"] = memory_mib("VmRSS:");
    for (auto _ : state) {
        for (std::size_t i = 0; i < data.streams.size(); ++i) {
            grf::Bytes content(data.sizes[i]);
            uLongf length = static_cast<uLongf>(content.size());
            if (uncompress(content.data(), &length, data.streams[i].data(), static_cast<uLong>(data.streams[i].size())) != Z_OK) {
                state.SkipWithError("zlib refused a stream");
                return;
            }
            benchmark::DoNotOptimize(content.data());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.total_content));
    state.counters["content_mib"] = static_cast<double>(data.total_content) / 1048576.0;
    state.counters["peak_rss_mib"] = memory_mib("VmHWM:");
}

BENCHMARK(BM_ExtractAllEntries)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateStreamsDirectly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
