// Reading valid GRF archives: what the table says, and the content of each entry.

#include "grf/reader/grf_archive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "grf/common/windows_1252.h"
#include "support/archives/grf_writer.h"
#include "support/archives/scratch_folder.h"

namespace grf::test {
namespace {

std::string text_of(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

// Throws because the ASSERT macros cannot be used in a function that returns a value; GoogleTest
// reports the exception as a failure of the calling test.
GrfArchive open_archive(const std::filesystem::path& path) {
    auto opened = GrfArchive::open(path);
    if (!opened) throw std::runtime_error(opened.error().text());
    return std::move(*opened);
}

TEST(GrfArchive, EntriesDescribeTheirStoredExtents) {
    ScratchFolder folder;
    const std::string content(5000, 'q');
    // The gap is the number of bytes left free before an entry and the padding the number added
    // after its stream, so both move whatever follows.
    const std::vector<GrfEntrySpec> entries = {
        {.name = "data\\first.txt", .content = content, .gap = 7, .padding = 3},
        {.name = "data\\second.bin", .content = "second", .flags = 0x03},
    };
    write_grf(folder / "a.grf", entries);
    const GrfArchive archive = open_archive(folder / "a.grf");

    EXPECT_EQ(archive.file_count(), 2u);
    EXPECT_EQ(archive.version().major, 2);
    EXPECT_EQ(archive.version().minor, 0);
    const auto first = archive.get_entry("data\\first.txt");
    ASSERT_TRUE(first.has_value());
    const auto first_length = static_cast<std::uint32_t>(zlib_stream(content).size());
    // The stored length is given without and with the 3 bytes of padding, followed by the 5000
    // bytes of content. The offset counts from the start of the file: 46 + 7 = 53.
    EXPECT_EQ(*first, (GrfEntry{"data\\first.txt", first_length, first_length + 3, 5000, 0x01, 46 + 7, false}));
    const auto second = archive.get_entry("data\\second.bin");
    ASSERT_TRUE(second.has_value());
    // The second entry begins after the gap, the stream and the padding of the first.
    EXPECT_EQ(second->offset, 46 + 7 + first_length + 3);
    // Flags 0x03 mark an entry as enciphered, while the first entry with 0x01 is not.
    EXPECT_TRUE(second->enciphered);
    // Unlike the offsets of the entries, the table offset counts from position 46, hence the
    // subtraction.
    EXPECT_EQ(archive.table_offset(), second->offset + second->aligned_size - 46);
}

TEST(GrfArchive, ReadsEveryEntryAndIgnoresPadding) {
    ScratchFolder folder;
    // Covers a stream much shorter than its content with padding behind it, an entry after unused
    // bytes, and an entry without content.
    const std::vector<GrfEntrySpec> entries = {
        {.name = "one", .content = std::string(100'000, '\x01'), .padding = 17},
        {.name = "two", .content = "two", .gap = 40},
        {.name = "empty", .content = ""},
    };
    write_grf(folder / "a.grf", entries);
    GrfArchive archive = open_archive(folder / "a.grf");
    for (const GrfEntrySpec& entry : entries) {
        const auto content = archive.read_entry(entry.name);
        ASSERT_TRUE(content.has_value()) << content.error().text();
        EXPECT_EQ(text_of(*content), entry.content) << entry.name;
    }
}

// Two names that differ only in case are separate entries. A mixture of the two, or one with a
// trailing space, finds nothing.
TEST(GrfArchive, LookupIsExactAndCaseSensitive) {
    ScratchFolder folder;
    const std::vector<GrfEntrySpec> entries = {{.name = "Data\\A.txt", .content = "upper"},
                                               {.name = "data\\a.txt", .content = "lower"}};
    write_grf(folder / "a.grf", entries);
    GrfArchive archive = open_archive(folder / "a.grf");
    EXPECT_EQ(archive.entries().size(), 2u);
    EXPECT_EQ(text_of(*archive.read_entry("Data\\A.txt")), "upper");
    EXPECT_EQ(text_of(*archive.read_entry("data\\a.txt")), "lower");
    EXPECT_FALSE(archive.get_entry("data\\A.txt").has_value());
    EXPECT_FALSE(archive.get_entry("data\\a.txt ").has_value());
    const auto absent = archive.read_entry("DATA\\A.TXT");
    ASSERT_FALSE(absent.has_value());
    EXPECT_EQ(absent.error().kind(), GrfErrorKind::EntryNotFound);
    EXPECT_EQ(absent.error().text(), "failed to find file entry");
}

TEST(GrfArchive, NamesAreWindows1252AndEncodeBackToTheirBytes) {
    ScratchFolder folder;
    // Four bytes from the upper half, among them 0x81, which has no printable character. In the
    // decoded name each becomes two or three bytes of UTF-8, and encoding must lead back to the
    // stored single bytes.
    const std::string stored = "dados\\\x81\x80\xE9\xFF.txt";
    write_grf(folder / "a.grf", std::vector<GrfEntrySpec>{{.name = stored, .content = "x"}});
    GrfArchive archive = open_archive(folder / "a.grf");
    ASSERT_EQ(archive.entries().size(), 1u);
    const std::string name = (*archive.entries().begin()).name;
    EXPECT_EQ(name, "dados\\\u0081\u20AC\u00E9\u00FF.txt");
    const auto encoded = encode_windows_1252(name);
    ASSERT_TRUE(encoded.has_value());
    EXPECT_EQ(text_of(*encoded), stored);
    EXPECT_EQ(text_of(*archive.read_entry(name)), "x");
}

TEST(GrfArchive, EmptyNameIsAnEntry) {
    ScratchFolder folder;
    write_grf(folder / "a.grf", std::vector<GrfEntrySpec>{{.name = "", .content = "nameless"}});
    GrfArchive archive = open_archive(folder / "a.grf");
    EXPECT_EQ(text_of(*archive.read_entry("")), "nameless");
}

// Thousands of names that share long beginnings and differ in one byte, in case, or in a byte of
// the upper half of the table: each is found as itself and as nothing else, and names the table
// cannot hold are simply absent.
TEST(GrfArchive, EachOfManyEntriesIsFoundByItsExactName) {
    ScratchFolder folder;
    std::vector<GrfEntrySpec> entries;
    std::vector<std::string> names;
    for (int i = 0; i < 3000; ++i) {
        const std::string stem = "data\\texture\\" + std::to_string(i % 1000);
        // Each number from 0 to 999 is stored three times: with .bmp, with .BMP and with 0xE9
        // before the ending. The flags tell the three apart: for 234 they come from i = 234, 1234
        // and 2234 and are 3, 2 and 1, so a lookup that hits the wrong neighbour is noticed.
        const std::string stored = i < 1000 ? stem + ".bmp" : i < 2000 ? stem + ".BMP" : stem + "\xE9.bmp";
        entries.push_back({.name = stored, .content = "", .stream = "", .flags = static_cast<std::uint8_t>(i % 7)});
        // Entries are written with their stored bytes but looked up in UTF-8, so the expected
        // names go through the decoder.
        names.push_back(
            decode_windows_1252(std::span(reinterpret_cast<const std::uint8_t*>(stored.data()), stored.size())));
    }
    write_grf(folder / "a.grf", entries);
    const GrfArchive archive = open_archive(folder / "a.grf");
    ASSERT_EQ(archive.entries().size(), names.size());
    // Has to run before the names are sorted, because the expected flags depend on the index.
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto entry = archive.get_entry(names[i]);
        ASSERT_TRUE(entry.has_value()) << names[i];
        EXPECT_EQ(entry->name, names[i]);
        EXPECT_EQ(entry->flags, i % 7) << names[i];
    }
    std::vector<std::string> visited;
    for (const GrfEntry& entry : archive.entries()) visited.push_back(entry.name);
    // Both lists are sorted, so the test does not depend on the order in which the archive visits
    // its entries.
    std::ranges::sort(visited);
    std::ranges::sort(names);
    EXPECT_EQ(visited, names);
    // In turn: a number beyond 999, a trailing space, mixed case, a character the table has but no
    // entry uses, a character outside the table, and text that is not valid UTF-8. The last two
    // cannot be encoded and must come back as absent too.
    for (const std::string absent : {"data\\texture\\1000.bmp", "data\\texture\\1.bmp ", "data\\texture\\1.Bmp",
                                     "data\\texture\\1\u00C9.bmp", "data\\texture\\1\u03A9.bmp", "\xC3"}) {
        EXPECT_FALSE(archive.get_entry(absent).has_value()) << absent;
    }
    // The length of 19 keeps the zero byte after the 18 characters of a name that does exist. A
    // lookup that stopped at the zero would find that entry.
    EXPECT_FALSE(archive.get_entry(std::string("data\\texture\\1.bmp\0", 19)).has_value());
}

// The entries and table settings of an archive that must open; the label becomes part of the
// test's name, so it has to be unique and made of characters GoogleTest allows there.
struct AcceptedCase {
    std::string label;
    std::vector<GrfEntrySpec> entries;
    GrfTableSpec table;
};

class AcceptedArchive : public ::testing::TestWithParam<AcceptedCase> {};

TEST_P(AcceptedArchive, Opens) {
    ScratchFolder folder;
    write_grf(folder / "a.grf", GetParam().entries, GetParam().table);
    const auto opened = GrfArchive::open(folder / "a.grf");
    ASSERT_TRUE(opened.has_value()) << opened.error().text();
    // Opening is not enough: none of the entries may be dropped on the way.
    EXPECT_EQ(opened->entries().size(), GetParam().entries.size());
}

// The version is taken from the low 16 bits, so 0xABCD0205 opens like 0x205. An entry of aligned
// size 0 occupies nothing, so its offset may be 0 or 0xFFFFFFFF. The table may also stand inside
// the data area: it is placed right after the stream of the first entry, within the 200 bytes left
// free before the second.
INSTANTIATE_TEST_SUITE_P(
    Cases, AcceptedArchive,
    ::testing::Values(
        AcceptedCase{"EmptyArchive", {}, {}},
        AcceptedCase{"EmptyArchiveWithOtherNumbers", {}, {.number_a = -50, .number_b = -43}},
        AcceptedCase{"Version0x200", {{.name = "a", .content = "a"}}, {.version = 0x200}},
        AcceptedCase{"Version0x205WithIgnoredBytes", {{.name = "a", .content = "a"}}, {.version = 0xABCD'0205}},
        AcceptedCase{"TouchingExtents", {{.name = "a", .content = "a"}, {.name = "b", .content = "b"}}, {}},
        AcceptedCase{"AlignedSizeZeroAnywhere",
                     {{.name = "a", .content = "", .stream = "", .offset = 0xFFFF'FFFF},
                      {.name = "b", .content = "", .stream = "", .offset = 0}},
                     {}},
        AcceptedCase{"TableBetweenEntries",
                     {{.name = "a", .content = "a"}, {.name = "b", .content = "b", .gap = 200}},
                     {.table_position = 46 + zlib_stream("a").size()}},
        AcceptedCase{"BytesAfterTheTable", {{.name = "a", .content = "a"}}, {.trailing = "junk"}}),
    [](const auto& test_case) { return test_case.param.label; });

// The low byte is the minor version: 0x0207 gives 7.
TEST(GrfArchive, MinorVersionIsKept) {
    ScratchFolder folder;
    write_grf(folder / "a.grf", std::vector<GrfEntrySpec>{}, {.version = 0x0207});
    EXPECT_EQ(open_archive(folder / "a.grf").version().minor, 7);
}

// One entry whose table row is acceptable but whose content cannot be delivered, with the error
// that reading it must give.
struct BadContentCase {
    std::string label;
    GrfEntrySpec entry;
    GrfErrorKind kind;
    std::string text;
};

class BadContent : public ::testing::TestWithParam<BadContentCase> {};

TEST_P(BadContent, FailsOnRead) {
    ScratchFolder folder;
    write_grf(folder / "a.grf", std::vector<GrfEntrySpec>{GetParam().entry});
    // Opening has to succeed here, as the stream is judged only when the entry is read.
    GrfArchive archive = open_archive(folder / "a.grf");
    const auto content = archive.read_entry(GetParam().entry.name);
    ASSERT_FALSE(content.has_value());
    EXPECT_EQ(content.error().kind(), GetParam().kind);
    EXPECT_EQ(content.error().text(), GetParam().text);
}

// The content "abc" is 3 bytes, so a real size of 4 or of 2 contradicts it and both are refused.
// The corrupt stream has a valid two-byte zlib header, and its next byte, 0xFF, announces a block
// type that deflate does not define. The cut stream keeps 6 bytes, no more than the header and
// checksum of a zlib stream need by themselves, so the input runs out early.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadContent,
    ::testing::Values(BadContentCase{"RealSizeTooLarge",
                                     {.name = "a", .content = "abc", .real_size = 4},
                                     GrfErrorKind::ParsingError,
                                     "failed to parse archive: Decompressed content is not as expected"},
                      BadContentCase{"RealSizeTooSmall",
                                     {.name = "a", .content = "abc", .real_size = 2},
                                     GrfErrorKind::ParsingError,
                                     "failed to parse archive: Decompressed content is not as expected"},
                      BadContentCase{"CorruptStream",
                                     {.name = "a", .content = "abc", .stream = "\x78\x9c\xff\xff\xff\xff"},
                                     GrfErrorKind::IoError,
                                     "io error: corrupt deflate stream"},
                      BadContentCase{"StreamCutByItsExtent",
                                     {.name = "a", .content = "abcdef", .compressed_size = 6, .aligned_size = 6},
                                     GrfErrorKind::IoError,
                                     "io error: incomplete deflate stream"}),
    [](const auto& test_case) { return test_case.param.label; });

// A real size of 0 gives empty content whatever the stream holds, so these bytes cause no error
// although they could not be inflated.
TEST(GrfArchive, RealSizeZeroReadsNothing) {
    ScratchFolder folder;
    write_grf(folder / "a.grf", std::vector<GrfEntrySpec>{{.name = "a", .content = "", .stream = "not a zlib stream"}});
    GrfArchive archive = open_archive(folder / "a.grf");
    const auto content = archive.read_entry("a");
    ASSERT_TRUE(content.has_value()) << content.error().text();
    EXPECT_TRUE(content->empty());
}

}  // namespace
}  // namespace grf::test
