// Changes made with sources compressed ahead on worker threads must leave the archive byte for
// byte as the same changes made one at a time with add_file and remove_file, and must fail at
// the same change with the same error, whatever the number of workers.

#include "grf/builder/grf_changes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "grf/reader/grf_archive.h"
#include "support/archives/grf_writer.h"
#include "support/archives/scratch_folder.h"

namespace grf::test {
namespace {

constexpr unsigned kManyWorkers = 4;

std::string noise(std::size_t length, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(length, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random());
    return bytes;
}

// Runs of a few letters: content that compresses well, as most game data does.
std::string text(std::size_t length, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(length, '\0');
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>('a' + (i / (8 + random() % 64)) % 4);
    return bytes;
}

void write_file(const std::filesystem::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(content.data(), static_cast<std::streamsize>(content.size()));
}

// Whether both files have the same size and the same first `compared` bytes.
bool same_file_bytes(const std::filesystem::path& a, const std::filesystem::path& b, std::uint64_t compared) {
    if (std::filesystem::file_size(a) != std::filesystem::file_size(b)) return false;
    std::ifstream left(a, std::ios::binary);
    std::ifstream right(b, std::ios::binary);
    std::vector<char> left_piece(1 << 20);
    std::vector<char> right_piece(1 << 20);
    for (std::uint64_t done = 0; done < compared && left && right; done += left_piece.size()) {
        left.read(left_piece.data(), static_cast<std::streamsize>(left_piece.size()));
        right.read(right_piece.data(), static_cast<std::streamsize>(right_piece.size()));
        if (left.gcount() != right.gcount() || left_piece != right_piece) return false;
    }
    return true;
}

// The outcome of one way of making the changes: the failure, if any, as the caller sees it.
struct Outcome {
    std::optional<std::size_t> failed_index;
    std::optional<GrfChangeStep> failed_step;
    std::string failure_text;

    friend bool operator==(const Outcome&, const Outcome&) = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
    if (!outcome.failed_index) return out << "success";
    return out << "change " << *outcome.failed_index << " step " << static_cast<int>(*outcome.failed_step) << ": "
               << outcome.failure_text;
}

GrfBuilder open_builder(const std::filesystem::path& path) {
    auto opened = GrfBuilder::open(path);
    if (!opened) throw std::runtime_error(opened.error().text());
    return std::move(*opened);
}

// One change after another through add_file and remove_file, stopping at the first failure.
Outcome one_at_a_time(const std::filesystem::path& archive, std::span<const GrfChange> changes) {
    GrfBuilder builder = open_builder(archive);
    for (std::size_t i = 0; i < changes.size(); ++i) {
        if (!changes[i].source) {
            if (auto removed = builder.remove_file(changes[i].name); !removed)
                return {i, GrfChangeStep::Remove, removed.error().text()};
            continue;
        }
        auto source = ArchiveFile::open_for_reading(*changes[i].source);
        if (!source) return {i, GrfChangeStep::OpenSource, source.error().text()};
        if (auto added = builder.add_file(changes[i].name, std::move(*source)); !added)
            return {i, GrfChangeStep::Add, added.error().text()};
    }
    return {};
}

Outcome with_workers(const std::filesystem::path& archive, std::span<const GrfChange> changes, unsigned workers) {
    GrfBuilder builder = open_builder(archive);
    const auto applied = apply_grf_changes(builder, changes, workers);
    if (applied) return {};
    return {applied.error().index, applied.error().step, applied.error().error.text()};
}

class GrfChangesTest : public ::testing::Test {
protected:
    std::filesystem::path source(const std::string& name, const std::string& content) {
        const std::filesystem::path path = folder_ / ("source-" + name);
        write_file(path, content);
        return path;
    }
    // Every run starts from its own archive, written anew (a copy would fill in sparse files).
    void base_archive(std::vector<GrfEntrySpec> entries, GrfTableSpec table = {}) {
        base_entries_ = std::move(entries);
        base_table_ = std::move(table);
    }
    std::filesystem::path fresh_base(const std::string& name) {
        const std::filesystem::path path = folder_ / name;
        write_grf(path, base_entries_, base_table_);
        return path;
    }

    // Makes the changes one at a time and with 1 and with `kManyWorkers` workers (each builder
    // dropped, so that its table is written even after a failure); every archive must come out
    // the same, byte for byte (up to `compared` bytes, where all writes land). Returns the outcome
    // they share.
    Outcome expect_same_archives(std::span<const GrfChange> changes, const std::vector<unsigned>& worker_counts,
                                 std::uint64_t compared = UINT64_MAX) {
        const std::filesystem::path reference = fresh_base("one-at-a-time.grf");
        const Outcome expected = one_at_a_time(reference, changes);
        for (const unsigned workers : worker_counts) {
            const std::filesystem::path archive = fresh_base("workers-" + std::to_string(workers) + ".grf");
            EXPECT_EQ(with_workers(archive, changes, workers), expected) << workers << " workers";
            EXPECT_TRUE(same_file_bytes(archive, reference, compared)) << workers << " workers";
            std::filesystem::remove(archive);
        }
        std::filesystem::remove(reference);
        return expected;
    }

    ScratchFolder folder_;
    std::vector<GrfEntrySpec> base_entries_;
    GrfTableSpec base_table_;
};

// Additions, replacements of entries of the archive and of entries added before, removals and
// additions again, empty sources, and sources from a few bytes to a few hundred KiB: placement
// depends on every earlier change, so any change made out of order would show in the bytes.
TEST_F(GrfChangesTest, ManyChangesGiveTheSameBytesWithAnyNumberOfWorkers) {
    std::vector<GrfEntrySpec> entries;
    for (unsigned i = 0; i < 40; ++i) {
        entries.push_back(
            {.name = "data\\old" + std::to_string(i), .content = i % 3 == 0 ? noise(300 * i, i) : text(900 * i, i)});
    }
    base_archive(entries);

    std::mt19937 random(7);
    std::vector<GrfChange> changes;
    std::map<std::string, std::string> expected;  // name → content after every change
    for (const GrfEntrySpec& entry : entries) expected[entry.name] = entry.content;
    for (unsigned i = 0; i < 200; ++i) {
        const std::string name = random() % 2 == 0 ? "data\\old" + std::to_string(random() % 40)
                                                   : "data\\new" + std::to_string(random() % 60);
        const auto kind = static_cast<unsigned>(random() % 10);
        if (kind == 0) {
            changes.push_back({name, std::nullopt});
            expected.erase(name);
            continue;
        }
        const std::size_t length = kind == 1 ? 0 : kind < 5 ? random() % 200 : random() % (100 * 1024);
        const std::string content = kind % 2 == 0 ? noise(length, i) : text(length, i);
        changes.push_back({name, source(std::to_string(i), content)});
        expected[name] = content;
    }

    EXPECT_EQ(expect_same_archives(changes, {1, 2, kManyWorkers}), Outcome{});

    const std::filesystem::path archive = fresh_base("check.grf");
    {
        GrfBuilder builder = open_builder(archive);
        ASSERT_TRUE(apply_grf_changes(builder, changes, kManyWorkers).has_value());
        ASSERT_TRUE(builder.finish().has_value());
    }
    auto read = GrfArchive::open(archive);
    ASSERT_TRUE(read.has_value()) << read.error().text();
    EXPECT_EQ(read->entries().size(), expected.size());
    for (const auto& [name, content] : expected) {
        const auto stored = read->read_entry(name);
        ASSERT_TRUE(stored.has_value()) << name << ": " << stored.error().text();
        EXPECT_EQ(std::string(stored->begin(), stored->end()), content) << name;
    }
}

TEST_F(GrfChangesTest, NoChangesAndOnlyEmptySourcesGiveTheSameBytes) {
    base_archive({{.name = "a", .content = "alpha"}, {.name = "b", .content = ""}});
    EXPECT_EQ(expect_same_archives({}, {1, kManyWorkers}), Outcome{});
    const std::vector<GrfChange> empties = {
        {"a", source("a", "")}, {"c", source("c", "")}, {"b", std::nullopt}, {"b", source("b", "")}};
    EXPECT_EQ(expect_same_archives(empties, {1, kManyWorkers}), Outcome{});
}

// The first change that fails decides the failure, even when a later source was opened or
// compressed first; nothing after it is written.
TEST_F(GrfChangesTest, AMissingSourceEndsTheChangesAtItsPlace) {
    base_archive({{.name = "kept", .content = text(5000, 1)}});
    std::vector<GrfChange> changes;
    for (unsigned i = 0; i < 20; ++i)
        changes.push_back({"entry" + std::to_string(i), source(std::to_string(i), noise(20000, i))});
    changes[11].source = folder_ / "missing";
    changes[15].source = folder_ / "also missing";

    const Outcome outcome = expect_same_archives(changes, {1, 2, kManyWorkers});
    EXPECT_EQ(outcome.failed_index, 11u);
    EXPECT_EQ(outcome.failed_step, GrfChangeStep::OpenSource);
    EXPECT_TRUE(outcome.failure_text.starts_with("io error: ")) << outcome.failure_text;
}

// Data that reaches past what the 32-bit offset field can hold: content that fits no free block
// cannot be placed. The failing change comes before a missing source, which must not be reported.
TEST_F(GrfChangesTest, AnEntryBeyondTheOffsetFieldFailsBeforeALaterMissingSource) {
    constexpr std::uint32_t kExtent = BeyondOffsetFieldArchive::kExtent;
    constexpr std::uint32_t kTableRoom = BeyondOffsetFieldArchive::kTableRoom;
    const BeyondOffsetFieldArchive full = beyond_offset_field_archive();
    base_archive(full.entries, full.table);
    const std::vector<GrfChange> changes = {{"fits", source("fits", text(3000, 1))},
                                            {"beyond", source("beyond", noise(2 * kTableRoom, 2))},
                                            {"after", folder_ / "missing"}};

    // All the space there is lies in the first kExtent: every write lands before its end.
    const Outcome outcome = expect_same_archives(changes, {kManyWorkers}, 46 + kExtent);
    EXPECT_EQ(outcome.failed_index, 1u);
    EXPECT_EQ(outcome.failed_step, GrfChangeStep::Add);
    EXPECT_TRUE(outcome.failure_text.starts_with("int conversion error: ")) << outcome.failure_text;
}

// What waits in the queue is bounded by the budget, except for one source alone; whether there is
// room depends on submissions and takings only.
TEST(CompressionQueue, KeepsWhatWaitsWithinItsBudgetAndHandsResultsBackInOrder) {
    ScratchFolder folder;
    CompressionQueue queue(3, 10'000);
    EXPECT_TRUE(queue.has_room_for(1'000'000));
    std::vector<std::string> contents;
    for (unsigned i = 0; i < 4; ++i) contents.push_back(text(2000 + i, i));
    queue.submit(source_file(folder / "0", contents[0]), contents[0].size());
    EXPECT_TRUE(queue.has_room_for(5000));
    EXPECT_FALSE(queue.has_room_for(8000));
    queue.submit(source_file(folder / "1", contents[1]), contents[1].size());
    queue.submit(source_file(folder / "2", contents[2]), contents[2].size());
    EXPECT_FALSE(queue.has_room_for(4000));
    for (unsigned i = 0; i < 3; ++i) {
        auto compressed = queue.take_oldest();
        ASSERT_TRUE(compressed.has_value()) << compressed.error().text();
        EXPECT_EQ(compressed->source_size, contents[i].size());
        const std::string expected = zlib_stream(contents[i]);
        EXPECT_EQ(std::string(compressed->stream.begin(), compressed->stream.end()), expected) << i;
        if (i == 0) {
            EXPECT_TRUE(queue.has_room_for(4000));
        }
    }
    EXPECT_TRUE(queue.has_room_for(1'000'000));
    // A queue dropped with work still in it stops its workers.
    queue.submit(source_file(folder / "3", contents[3]), contents[3].size());
}

// A queue dropped while its workers wait for work, or just after they finished some, ends them
// all: many queues in a row, on a thread of their own so that one that never lets go of its
// workers fails the test instead of holding it.
TEST(CompressionQueue, EveryDroppedQueueEndsItsWorkers) {
    constexpr unsigned kQueues = 400;
    ScratchFolder folder;
    const std::filesystem::path path = folder / "source";
    const std::string content = text(100, 7);
    source_file(path, content);
    // Shared with the thread, which outlives the test when a queue never lets go.
    auto dropped = std::make_shared<std::atomic<unsigned>>(0);
    std::thread([dropped, path, size = content.size()] {
        for (unsigned round = 0; round < kQueues; ++round) {
            {
                CompressionQueue queue(2, 1'000'000);
                auto source = ArchiveFile::open_for_reading(path);
                if (round % 2 == 1 && source) {
                    queue.submit(std::move(*source), size);
                    (void)queue.take_oldest();
                }
            }
            ++*dropped;
        }
    }).detach();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (*dropped < kQueues && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(*dropped, kQueues) << "a dropped queue did not end its workers";
}

}  // namespace
}  // namespace grf::test
