// Changing GRF archives in place: placement of new and replaced content, freeing, and the table
// and header that finish() writes.

#include "grf/builder/grf_builder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "grf/reader/grf_archive.h"
#include "support/archives/grf_writer.h"
#include "support/archives/scratch_folder.h"

namespace grf::test {
namespace {

using Blocks = std::vector<FreeBlock>;

// Content that barely compresses, so that its stored length follows its length.
std::string noise(std::size_t length, unsigned seed) {
    // The generator's sequence is fixed by the standard, so the same length and seed give the same
    // bytes again. Tests rely on this and call noise() a second time for the expected content
    // instead of keeping a copy.
    std::mt19937 random(seed);
    std::string bytes(length, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random());
    return bytes;
}

// Tests predict positions and block sizes from this, which holds only while the builder's
// compression gives streams of the same length as zlib_stream.
std::uint64_t stored_length(const std::string& content) { return zlib_stream(content).size(); }

GrfBuilder open_builder(const std::filesystem::path& path) {
    auto opened = GrfBuilder::open(path);
    // ASSERT macros need a void function, so a helper that returns a value throws instead; the
    // framework reports the exception as a failure of the test.
    if (!opened) throw std::runtime_error(opened.error().text());
    return std::move(*opened);
}

GrfArchive open_archive(const std::filesystem::path& path) {
    auto opened = GrfArchive::open(path);
    if (!opened) throw std::runtime_error(opened.error().text());
    return std::move(*opened);
}

std::string content_of(GrfArchive& archive, std::string_view name) {
    auto content = archive.read_entry(name);
    if (!content) throw std::runtime_error(content.error().text());
    return {content->begin(), content->end()};
}

std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class GrfBuilderTest : public ::testing::Test {
protected:
    // Writes the archive, remembering where each entry landed.
    void write(const std::vector<GrfEntrySpec>& entries, const GrfTableSpec& table = {}) {
        const std::vector<std::uint64_t> positions = write_grf(path(), entries, table);
        // Positions count from the start of the file, header included, whereas table_offset()
        // counts from the end of the header. If a name is given twice, the last position wins.
        for (std::size_t i = 0; i < entries.size(); ++i) positions_[entries[i].name] = positions[i];
    }
    std::filesystem::path path() const { return folder_ / "data.grf"; }
    std::uint64_t position_of(const std::string& name) const { return positions_.at(name); }

    // The ASSERT ends this helper only; the calling test carries on after a failed addition.
    void add(GrfBuilder& builder, std::string_view name, const std::string& content) {
        const auto added = builder.add_file(name, source_file(folder_ / "source", content));
        ASSERT_TRUE(added.has_value()) << added.error().text();
    }
    void finish(GrfBuilder& builder) {
        const auto finished = builder.finish();
        ASSERT_TRUE(finished.has_value()) << finished.error().text();
    }

    ScratchFolder folder_;
    std::map<std::string, std::uint64_t> positions_;
};

TEST_F(GrfBuilderTest, ReplacingTheLastEntryBySmallerContentStaysAndLowersTheEndOfData) {
    write({{.name = "a", .content = noise(300, 1)}, {.name = "b", .content = noise(900, 2)}});
    const auto size_before = std::filesystem::file_size(path());
    {
        // The block ends the builder before the archive is opened for reading.
        GrfBuilder builder = open_builder(path());
        const std::string smaller = noise(100, 3);
        add(builder, "b", smaller);
        EXPECT_EQ(builder.entries().at("b").position, position_of("b"));
        // The space given up at the tail does not become a free block; the end of data moves down
        // to the end of the new stream.
        EXPECT_EQ(builder.free_space().end_of_data(), position_of("b") + stored_length(smaller));
        finish(builder);
    }
    GrfArchive archive = open_archive(path());
    EXPECT_EQ(content_of(archive, "b"), noise(100, 3));
    EXPECT_EQ(content_of(archive, "a"), noise(300, 1));
    EXPECT_GE(std::filesystem::file_size(path()), size_before);  // never truncated
}

TEST_F(GrfBuilderTest, ReplacingGrowsIntoTheFreeBlockRightAfter) {
    // The gap of 500 lies between the two entries. The new stream for "a" needs roughly 200 bytes
    // more than the old one, so it fits and leaves about 300 free.
    write({{.name = "a", .content = noise(100, 1)}, {.name = "b", .content = noise(100, 2), .gap = 500}});
    GrfBuilder builder = open_builder(path());
    add(builder, "a", noise(300, 3));
    EXPECT_EQ(builder.entries().at("a").position, position_of("a"));
    const std::uint64_t new_end = position_of("a") + stored_length(noise(300, 3));
    // What remains of the gap starts at the new end of "a" and still reaches up to "b".
    EXPECT_EQ(builder.free_space().free_blocks(), (Blocks{{new_end, position_of("b") - new_end}}));
}

TEST_F(GrfBuilderTest, ReplacingWithoutRoomMovesAndFreesTheOldSpace) {
    // No gaps here: "b" is closed in by its neighbours and cannot grow where it is.
    write({{.name = "a", .content = noise(100, 1)},
           {.name = "b", .content = noise(100, 2)},
           {.name = "c", .content = noise(100, 3)}});
    GrfBuilder builder = open_builder(path());
    // Read before the change, because placing the new stream at the end moves this value.
    const std::uint64_t end_before = builder.free_space().end_of_data();
    add(builder, "b", noise(200, 4));
    EXPECT_EQ(builder.entries().at("b").position, end_before);
    EXPECT_EQ(builder.free_space().free_blocks(), (Blocks{{position_of("b"), stored_length(noise(100, 2))}}));
}

TEST_F(GrfBuilderTest, RemovingAnEntryBetweenTwoFreeBlocksLeavesOneBlock) {
    // The free blocks are 20 bytes before "b" and 30 after it. Removing "b" must join both with
    // its own extent, giving 50 bytes plus the stored length of "b".
    write({{.name = "a", .content = noise(50, 1)},
           {.name = "b", .content = noise(50, 2), .gap = 20},
           {.name = "c", .content = noise(50, 3), .gap = 30}});
    GrfBuilder builder = open_builder(path());
    const std::uint64_t a_end = position_of("a") + stored_length(noise(50, 1));
    ASSERT_EQ(builder.free_space().free_blocks().size(), 2u);
    EXPECT_EQ(builder.remove_file("b"), true);
    EXPECT_EQ(builder.free_space().free_blocks(), (Blocks{{a_end, position_of("c") - a_end}}));
    EXPECT_TRUE(builder.free_space().indexes_agree());
}

TEST_F(GrfBuilderTest, RemovingTheLastEntryWithAFreeBlockBeforeItLowersTheEndOfData) {
    write({{.name = "a", .content = noise(50, 1)}, {.name = "b", .content = noise(50, 2), .gap = 25}});
    const auto size_before = std::filesystem::file_size(path());
    GrfBuilder builder = open_builder(path());
    EXPECT_EQ(builder.remove_file("b"), true);
    EXPECT_TRUE(builder.free_space().free_blocks().empty());
    // The end of data drops past the 25-byte gap as well, down to the end of "a". Leaving the gap
    // as a free block would put it at or beyond the end of data.
    EXPECT_EQ(builder.free_space().end_of_data(), position_of("a") + stored_length(noise(50, 1)));
    finish(builder);
    // The new table lists one entry fewer and starts lower, so it ends within the old file, which
    // is not shortened.
    EXPECT_EQ(std::filesystem::file_size(path()), size_before);
    GrfArchive archive = open_archive(path());
    EXPECT_FALSE(archive.get_entry("b").has_value());
    EXPECT_EQ(content_of(archive, "a"), noise(50, 1));
}

TEST_F(GrfBuilderTest, NewContentTakesTheExactFitAndTheLowerOfTwoEqualBlocks) {
    const std::string content = noise(64, 9);
    const std::uint64_t length = stored_length(content);
    // With L as the stored length, the free blocks are L + 5 before "e2", L before "e3" and L
    // before "e4". The lowest block is the larger one on purpose: a search that took the first
    // block with enough room would choose it and fail the test.
    write({{.name = "e1", .content = "1"},
           {.name = "e2", .content = "2", .gap = length + 5},
           {.name = "e3", .content = "3", .gap = length},
           {.name = "e4", .content = "4", .gap = length}});
    GrfBuilder builder = open_builder(path());
    add(builder, "first", content);
    add(builder, "second", content);
    add(builder, "third", content);
    // The exact fits go first, the lower one before the higher. The third stream has only the L +
    // 5 block left, starts at its beginning and leaves 5 bytes free just before "e2".
    EXPECT_EQ(builder.entries().at("first").position, position_of("e3") - length);
    EXPECT_EQ(builder.entries().at("second").position, position_of("e4") - length);
    EXPECT_EQ(builder.entries().at("third").position, position_of("e2") - length - 5);
    EXPECT_EQ(builder.free_space().free_blocks(), (Blocks{{position_of("e2") - 5, 5}}));
    finish(builder);
    GrfArchive archive = open_archive(path());
    for (const char* name : {"first", "second", "third"}) EXPECT_EQ(content_of(archive, name), content);
}

TEST_F(GrfBuilderTest, RemovingAnAbsentNameChangesNothing) {
    write({{.name = "a.txt", .content = "a"}, {.name = "b.txt", .content = "b", .gap = 10}});
    GrfBuilder builder = open_builder(path());
    // Plain auto makes copies, so the later comparison is against the state before the calls.
    const auto entries = builder.entries();
    const auto blocks = builder.free_space().free_blocks();
    // Differs from a stored name only in case, which must not count as a match.
    EXPECT_EQ(builder.remove_file("A.TXT"), false);
    EXPECT_EQ(builder.remove_file("c.txt"), false);
    EXPECT_EQ(builder.entries(), entries);
    EXPECT_EQ(builder.free_space().free_blocks(), blocks);
}

TEST_F(GrfBuilderTest, AddingANameRemovedEarlierIsAnOrdinaryAddition) {
    write({{.name = "a", .content = "old"}, {.name = "b", .content = "b"}});
    {
        GrfBuilder builder = open_builder(path());
        EXPECT_EQ(builder.remove_file("a"), true);
        add(builder, "a", "new");
        finish(builder);
    }
    GrfArchive archive = open_archive(path());
    EXPECT_EQ(content_of(archive, "a"), "new");
    // The count would show an old "a" still listed beside the new one.
    EXPECT_EQ(archive.entries().size(), 2u);
}

TEST_F(GrfBuilderTest, EmptySourceIsStoredAsTheStreamOfNothing) {
    write({});
    {
        GrfBuilder builder = open_builder(path());
        add(builder, "empty", "");
        finish(builder);
    }
    GrfArchive archive = open_archive(path());
    const auto entry = archive.get_entry("empty");
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->real_size, 0u);
    // A zlib stream of no bytes still has its header and checksum, so the entry takes up space
    // although its real size is 0.
    EXPECT_EQ(entry->compressed_size, stored_length(""));
    EXPECT_EQ(entry->aligned_size, stored_length(""));
    EXPECT_EQ(entry->flags, 0x01);
    EXPECT_EQ(content_of(archive, "empty"), "");
}

TEST_F(GrfBuilderTest, AnEmptyArchiveOpensWithoutEntriesAndTakesNewOnes) {
    const Bytes empty = empty_grf_archive();
    {
        // The stream must be closed before the archive is opened, or the bytes could still sit in
        // its buffer.
        std::ofstream out(path(), std::ios::binary);
        out.write(reinterpret_cast<const char*>(empty.data()), static_cast<std::streamsize>(empty.size()));
    }
    EXPECT_EQ(open_archive(path()).file_count(), 0u);
    {
        GrfBuilder builder = open_builder(path());
        add(builder, "data\\a.spr", noise(3000, 1));
        add(builder, "data\\b.spr", "b");
        finish(builder);
    }
    GrfArchive archive = open_archive(path());
    EXPECT_EQ(archive.file_count(), 2u);
    EXPECT_EQ(archive.version().major, 2);
    EXPECT_EQ(archive.version().minor, 0);
    EXPECT_EQ(content_of(archive, "data\\a.spr"), noise(3000, 1));
    EXPECT_EQ(content_of(archive, "data\\b.spr"), "b");
}

TEST_F(GrfBuilderTest, FinishWritesOnlyOnce) {
    write({{.name = "a", .content = "a"}});
    GrfBuilder builder = open_builder(path());
    add(builder, "b", "b");
    finish(builder);
    // Spoil the header: a second finish must not write it again.
    {
        // Opening for both reading and writing keeps the rest of the file; output mode alone would
        // empty it. Only the first byte of the header's signature changes.
        std::fstream file(path(), std::ios::binary | std::ios::in | std::ios::out);
        file.write("X", 1);
    }
    // The second call must still report success, which the helper asserts, and yet leave the
    // spoiled byte alone.
    finish(builder);
    EXPECT_EQ(file_bytes(path())[0], 'X');
}

TEST_F(GrfBuilderTest, DroppingAnUnfinishedBuilderFinishesIt) {
    write({{.name = "a", .content = "a"}});
    {
        GrfBuilder builder = open_builder(path());
        // There is no call to finish() here: the table that lists "b" is written when the builder
        // is destroyed at the end of the block.
        add(builder, "b", "b");
    }
    GrfArchive archive = open_archive(path());
    EXPECT_EQ(content_of(archive, "b"), "b");
    EXPECT_EQ(content_of(archive, "a"), "a");
}

TEST_F(GrfBuilderTest, RemovingEveryEntryLeavesAValidEmptyArchive) {
    write({{.name = "a", .content = "a"}, {.name = "b", .content = "b"}});
    {
        GrfBuilder builder = open_builder(path());
        EXPECT_EQ(builder.remove_file("a"), true);
        EXPECT_EQ(builder.remove_file("b"), true);
        finish(builder);
    }
    const GrfArchive archive = open_archive(path());
    EXPECT_EQ(archive.file_count(), 0u);
    EXPECT_TRUE(archive.entries().empty());
}

TEST_F(GrfBuilderTest, UnchangedArchiveGetsItsTableRewrittenInPlace) {
    // The upper half of the version is filled to show that it is dropped: the header written later
    // holds 0x0205, major 2 and minor 5.
    write({{.name = "a", .content = "a"}, {.name = "b", .content = "b"}}, {.version = 0xABCD'0205});
    // Taken before the builder opens the archive, since finishing rewrites the header.
    const std::uint32_t table_offset = open_archive(path()).table_offset();
    {
        GrfBuilder builder = open_builder(path());
        finish(builder);
    }

    const GrfArchive archive = open_archive(path());
    EXPECT_EQ(archive.table_offset(), table_offset);
    EXPECT_EQ(archive.version().minor, 5);
    const std::string header = file_bytes(path()).substr(0, 46);
    // The explicit length is needed because the literal contains a zero byte: 15 letters and
    // spaces, that zero and 14 key bytes make 30.
    std::string expected("Master of Magic\0\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E", 30);
    // The third field is the number of entries plus 7, so 9 here. Four fields of 4 bytes bring the
    // 30 bytes to the full 46.
    for (std::uint32_t field : {table_offset, 0u, 2u + 7u, 0x0205u}) {
        // Lowest byte first: 9 becomes 09 00 00 00 and 0x0205 becomes 05 02 00 00.
        for (int shift = 0; shift < 32; shift += 8) expected.push_back(static_cast<char>(field >> shift));
    }
    EXPECT_EQ(header, expected);
}

TEST_F(GrfBuilderTest, TableGoesIntoTheBestFittingFreeBlock) {
    // "big" sits between the others, so its removal leaves a free block of about 4000 bytes, ample
    // for a table of two entries.
    write({{.name = "a", .content = "a"}, {.name = "big", .content = noise(4000, 1)}, {.name = "c", .content = "c"}});
    {
        GrfBuilder builder = open_builder(path());
        EXPECT_EQ(builder.remove_file("big"), true);
        finish(builder);
    }
    const GrfArchive archive = open_archive(path());
    // The stored offset leaves out the 46-byte header, while position_of counts it.
    EXPECT_EQ(archive.table_offset() + 46, position_of("big"));
}

// Stored as UTF-8 the name would read back as other text, and the lookup would fail.
TEST_F(GrfBuilderTest, NamesAreStoredInWindows1252) {
    write({});
    // The three characters become the bytes E9, 80 and 81. The first equals its code point, the
    // second does not, and the third is a byte without a character of its own in Windows-1252.
    const std::string name = "dados\\\u00E9\u20AC\u0081.txt";
    {
        GrfBuilder builder = open_builder(path());
        add(builder, name, "text");
        finish(builder);
    }
    GrfArchive archive = open_archive(path());
    EXPECT_EQ(content_of(archive, name), "text");
}

class UnencodableName : public GrfBuilderTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(UnencodableName, FailsTheFinish) {
    write({});
    GrfBuilder builder = open_builder(path());
    // The addition itself must succeed: the name is only encoded when finish() builds the table,
    // so the error appears there.
    add(builder, GetParam(), "x");
    const auto finished = builder.finish();
    ASSERT_FALSE(finished.has_value());
    EXPECT_EQ(finished.error().kind(), GrfErrorKind::SerializationError);
    EXPECT_EQ(finished.error().text(), "failed to serialize data: Encoding failed");
}

// Three ways to fail: a letter missing from Windows-1252, a zero byte inside the name, and a lone
// UTF-8 lead byte. The explicit lengths keep the zero byte in the string, which would otherwise
// end at "a".
INSTANTIATE_TEST_SUITE_P(Names, UnencodableName,
                         ::testing::Values("\u03A9.txt", std::string("a\0b", 3), std::string("\xC3", 1)));

// Data that reaches 4 GiB past the header leaves no position that the 32-bit offset field can
// hold: content that fits no free block cannot be placed at the end any more.
TEST_F(GrfBuilderTest, PositionBeyondTheOffsetFieldIsAnOverflow) {
    constexpr std::uint32_t kExtent = BeyondOffsetFieldArchive::kExtent;
    constexpr std::uint32_t kTableRoom = BeyondOffsetFieldArchive::kTableRoom;
    const BeyondOffsetFieldArchive full = beyond_offset_field_archive();
    write(full.entries, full.table);
    GrfBuilder builder = open_builder(path());
    // The only free block is the last kTableRoom bytes of the first extent; 46 is the header
    // before it.
    ASSERT_EQ(builder.free_space().free_blocks(), (Blocks{{46 + kExtent - kTableRoom, kTableRoom}}));

    // Noise hardly shrinks, so twice the block's size cannot fit into it and would have to go to
    // the end of data.
    const auto added = builder.add_file("beyond", source_file(folder_ / "source", noise(2 * kTableRoom, 1)));
    ASSERT_FALSE(added.has_value());
    EXPECT_EQ(added.error().kind(), GrfErrorKind::FieldOverflowError);
    EXPECT_TRUE(added.error().text().starts_with("int conversion error: "));
    // A failed addition must leave the builder usable: the finish still succeeds, and the archive
    // opens with its eight entries.
    finish(builder);
    EXPECT_EQ(open_archive(path()).entries().size(), 8u);
}

TEST_F(GrfBuilderTest, OpenRefusesWhatTheReaderRefuses) {
    write({}, {.version = 0x100});
    const auto opened = GrfBuilder::open(path());
    ASSERT_FALSE(opened.has_value());
    // Opening for changes must give the reader's own error text for a version it does not support.
    EXPECT_EQ(opened.error().text(), "failed to parse archive: GRF v1 unsupported by repair");

    const auto missing = GrfBuilder::open(folder_ / "missing.grf");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind(), GrfErrorKind::IoError);
}

}  // namespace
}  // namespace grf::test
