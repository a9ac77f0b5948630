// Random sequences of additions, replacements and removals on random archives: afterwards the
// archive must read back exactly as expected, with untouched entries where they were.

#include "grf/builder/grf_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "grf/reader/grf_archive.h"
#include "support/archives/grf_writer.h"
#include "support/archives/scratch_folder.h"

namespace grf::test {
namespace {

// Each seed drives one whole run, from the archive's layout to the changes made to it, so a
// failing seed can be run again on its own.
constexpr unsigned kSeedCount = 40;
// Must stay below the number of names: random_archive draws them without putting any back, and an
// empty pool would leave nothing to index.
constexpr int kMaxEntries = 9;
constexpr int kMaxOperations = 25;
// Must exceed the size of a table with kMaxEntries entries, or a table placed in the gap would run
// into the entry behind it.
constexpr std::uint64_t kTableRoom = 1024;

// Stored Windows-1252 bytes and the text they decode to.
struct Name {
    std::string stored;
    std::string text;
};

// The texts must differ from each other because they key the expected contents. Two differ only in
// case and so count as separate entries. Byte 0x81 has no character in Windows-1252 and is
// expected as the control character U+0081.
const std::vector<Name> names = {
    {"data\\a.txt", "data\\a.txt"},
    {"data\\A.txt", "data\\A.txt"},
    {"data\\b.bmp", "data\\b.bmp"},
    {"sprite\\\xC0\xE7.spr", "sprite\\\u00C0\u00E7.spr"},
    {"\x80\x81", "\u20AC\u0081"},
    {"wav\\\x9F.wav", "wav\\\u0178.wav"},
    {"texture\\with spaces.bmp", "texture\\with spaces.bmp"},
    {"", ""},
    {"x", "x"},
    {"y\\z", "y\\z"},
    {"data\\c.txt", "data\\c.txt"},
    {"data\\d.txt", "data\\d.txt"},
};

class Random {
public:
    explicit Random(unsigned seed) : engine_(seed) {}
    std::uint64_t below(std::uint64_t bound) {
        // The distribution includes both ends, hence bound - 1. A bound of 0 would wrap round and
        // allow the whole 64-bit range.
        return std::uniform_int_distribution<std::uint64_t>(0, bound - 1)(engine_);
    }
    bool one_in(std::uint64_t n) { return below(n) == 0; }

    // Empty, small or medium; noise or runs that compress well.
    std::string content() {
        // One length in eight is 0; the rest split evenly between 1 to 100 and 1 to 5000.
        const std::size_t length = one_in(8) ? 0 : one_in(2) ? below(100) + 1 : below(5000) + 1;
        std::string bytes(length, '\0');
        const bool noise = one_in(2);
        for (std::size_t i = 0; i < length; ++i) {
            // Without noise the letter changes every 64 bytes: bytes 0 to 63 are 'a', 64 to 127
            // 'b', 128 to 191 'c', then 'a' again.
            bytes[i] = static_cast<char>(noise ? below(256) : 'a' + (i / 64) % 3);
        }
        return bytes;
    }

private:
    std::mt19937_64 engine_;
};

// The final check uses one member only: the entry if it is still set, otherwise the content.
struct Expected {
    std::string content;
    std::optional<GrfEntry> untouched;  // the entry as first read, until it is replaced or removed
};

struct RandomArchive {
    std::vector<GrfEntrySpec> entries;
    GrfTableSpec table;
};

RandomArchive random_archive(Random& random) {
    RandomArchive archive;
    std::vector<Name> pool = names;
    const auto count = random.below(kMaxEntries + 1);
    for (std::uint64_t i = 0; i < count; ++i) {
        const Name name = pool[random.below(pool.size())];
        // Taking the name out of the pool keeps names unique; a duplicate would collapse into one
        // key of the expected map.
        std::erase_if(pool, [&](const Name& other) { return other.stored == name.stored; });
        GrfEntrySpec entry{.name = name.stored};
        if (random.one_in(8)) {
            // Stores nothing; it may claim any offset.
            entry.stream = "";
            // Half the offsets fall where real data may lie, half anywhere in 32 bits. The bound
            // 2^32 is itself excluded, so the cast loses nothing.
            entry.offset =
                static_cast<std::uint32_t>(random.one_in(2) ? random.below(20000) : random.below(1ull << 32));
        } else {
            entry.content = random.content();
            entry.gap = random.one_in(2) ? 0 : random.below(200) + 1;
            entry.padding = random.one_in(3) ? random.below(50) + 1 : 0;
            // A replacement must turn 0x03 into 0x01, which run_sequence checks at the end.
            entry.flags = random.one_in(4) ? 0x03 : 0x01;
        }
        archive.entries.push_back(std::move(entry));
    }
    archive.table.version = 0x200 + static_cast<std::uint32_t>(random.below(256));
    if (!archive.entries.empty() && random.one_in(2)) {
        // The table in a gap between entries rather than after them.
        const auto before = random.below(archive.entries.size());
        // The loop below stops short of this entry, so the added room does not shift the table: it
        // starts where the previous entry ends, and this entry's own gap follows it.
        archive.entries[before].gap += kTableRoom;
        // Entries start after the 46-byte header. With one entry before the table, of gap 10,
        // stream 50 and padding 5, the table goes to 46 + 65 = 111.
        std::uint64_t position = 46;
        for (std::uint64_t i = 0; i < before; ++i) {
            const GrfEntrySpec& entry = archive.entries[i];
            position +=
                entry.gap + (entry.stream ? entry.stream->size() : zlib_stream(entry.content).size()) + entry.padding;
        }
        archive.table.table_position = position;
    }
    return archive;
}

// Extents of entries and free blocks must not overlap, nor lie beyond the end of data.
void expect_consistent_space(const GrfBuilder& builder) {
    const DynAlloc& space = builder.free_space();
    ASSERT_TRUE(space.indexes_agree());
    std::vector<std::pair<std::uint64_t, std::uint64_t>> used;
    for (const auto& [name, entry] : builder.entries()) {
        // An entry that takes no space may claim any offset, even one inside another entry, so it
        // must not count as an extent.
        if (entry.aligned_size == 0) continue;
        used.emplace_back(entry.position, entry.position + entry.aligned_size);
        EXPECT_LE(entry.position + entry.aligned_size, space.end_of_data()) << name;
    }
    for (const FreeBlock& block : space.free_blocks()) {
        EXPECT_GT(block.size, 0u);
        EXPECT_LT(block.position, space.end_of_data());
        used.emplace_back(block.position, block.position + block.size);
    }
    // Once sorted by start, comparing neighbours is enough to find an overlap. Extents may touch:
    // 46 to 96 followed by 96 to 120 passes, while a second start of 95 fails.
    std::ranges::sort(used);
    for (std::size_t i = 1; i < used.size(); ++i) {
        EXPECT_LE(used[i - 1].second, used[i].first) << "extents overlap at " << used[i].first;
    }
}

// Keeps a map of what the archive should hold, applies each change to both builder and map, and
// compares the two after reopening. The blocks end the reader before the builder opens the file,
// and the builder before the result is read.
void run_sequence(unsigned seed) {
    Random random(seed);
    ScratchFolder folder;
    const auto path = folder / "random.grf";
    const RandomArchive layout = random_archive(random);
    write_grf(path, layout.entries, layout.table);

    std::map<std::string, Expected> expected;
    {
        auto original = GrfArchive::open(path);
        ASSERT_TRUE(original.has_value()) << original.error().text();
        for (const GrfEntry& entry : original->entries()) {
            const auto content = original->read_entry(entry.name);
            // Content that cannot be read is recorded as empty. That does no harm, since content
            // is compared only for entries written later.
            expected[entry.name] = {content ? std::string(content->begin(), content->end()) : std::string(), entry};
        }
    }

    {
        auto opened = GrfBuilder::open(path);
        ASSERT_TRUE(opened.has_value()) << opened.error().text();
        GrfBuilder& builder = *opened;
        expect_consistent_space(builder);
        const auto operations = random.below(kMaxOperations) + 1;
        for (std::uint64_t op = 0; op < operations; ++op) {
            const std::string& name = names[random.below(names.size())].text;
            const bool present = expected.contains(name);
            // The presence test comes first, so the random draw happens only when it applies.
            // Present names are removed one time in three, absent ones one time in four; otherwise
            // the name is added or replaced.
            if (present && random.one_in(3)) {
                EXPECT_EQ(builder.remove_file(name), true);
                expected.erase(name);
            } else if (!present && random.one_in(4)) {
                EXPECT_EQ(builder.remove_file(name), false);
            } else {
                const std::string content = random.content();
                const auto added = builder.add_file(name, source_file(folder / "source", content));
                ASSERT_TRUE(added.has_value()) << added.error().text();
                expected[name] = {content, std::nullopt};
            }
            expect_consistent_space(builder);
        }
        const auto finished = builder.finish();
        ASSERT_TRUE(finished.has_value()) << finished.error().text();
    }

    auto result = GrfArchive::open(path);
    ASSERT_TRUE(result.has_value()) << result.error().text();
    // Catches removed entries that are still listed, which the loop over expected names would not
    // notice.
    EXPECT_EQ(result->entries().size(), expected.size());
    for (const auto& [name, wanted] : expected) {
        const auto entry = result->get_entry(name);
        ASSERT_TRUE(entry.has_value()) << name;
        if (wanted.untouched) {
            EXPECT_EQ(*entry, *wanted.untouched) << name;
            continue;
        }
        EXPECT_EQ(entry->flags, 0x01);
        // Entries written by the builder carry no padding, unlike some of those in the original
        // archive.
        EXPECT_EQ(entry->compressed_size, entry->aligned_size);
        const auto content = result->read_entry(name);
        ASSERT_TRUE(content.has_value()) << name << ": " << content.error().text();
        EXPECT_EQ(std::string(content->begin(), content->end()), wanted.content) << name;
    }
}

TEST(GrfBuilderProperty, RandomChangesReadBackExactly) {
    for (unsigned seed = 1; seed <= kSeedCount; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // A failed ASSERT ends only this call, so the remaining seeds still run.
        run_sequence(seed);
    }
}

}  // namespace
}  // namespace grf::test
