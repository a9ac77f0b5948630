// Opening malformed GRF archives: every refusal of the validation, with its exact text.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "grf/reader/grf_archive.h"
#include "support/archives/grf_writer.h"
#include "support/archives/scratch_folder.h"

namespace grf::test {
namespace {

// One row of the table below. Everything left unset in `entries` and `table` keeps the writer's
// defaults, so a row names just the field that breaks the archive.
struct MalformedCase {
    // Becomes part of the gtest name once its punctuation is replaced, so two labels have to
    // differ in more than punctuation.
    std::string label;
    std::vector<GrfEntrySpec> entries;
    GrfTableSpec table;
    // The bare message. The test adds the "failed to parse archive: " prefix itself when it checks
    // text().
    std::string expected;
};

// Has to stay above hello_length, which reads its size: globals of one source file are initialised
// from top to bottom.
const std::string hello_stream = zlib_stream("hello");
const auto hello_length = static_cast<std::uint32_t>(hello_stream.size());

// Five bytes of content under a chosen name. With no offset or size given, the writer works them
// out, which makes this the valid entry that most table cases start from.
GrfEntrySpec hello(std::string name = "a.txt") { return {.name = std::move(name), .content = "hello"}; }

// The table bytes for hello() alone: stored and aligned sizes both equal the stream length, the
// real size is 5 and the payload starts at 0. They have to agree with what write_grf produces for
// that entry, because the boundary cases compute their offsets and sizes from them.
std::string hello_records() { return grf_record("a.txt", hello_length, hello_length, 5, 0x01, 0); }

// Compressed length of that one-record table. A declared size of this plus 1 is the smallest that
// runs past the end of the file.
std::uint32_t hello_table_length() { return static_cast<std::uint32_t>(zlib_stream(hello_records()).size()); }

// Position of the table in an archive of the `hello` entry alone.
std::uint32_t hello_table_offset() { return hello_length; }

// Rows follow the order in which an archive is read: file size, header, table location, table
// stream, records, then entry extents. Each row is meant to get through the checks before its own,
// so a new row needs valid values for the earlier fields or it will report an earlier message.
std::vector<MalformedCase> malformed_cases() {
    const std::string records = hello_records();
    const std::string stream = zlib_stream(records);
    // The last four bytes of a zlib stream are its checksum. Without them the data is intact but
    // the stream never finishes, which gives "incomplete" and not "corrupt".
    const std::string cut_stream = stream.substr(0, stream.size() - 4);
    // The header's second number counts 7 too many: 8 stands for one record and 9 for two, so
    // 1'000'007 is exactly a million and passes the limit, while 1'000'008 does not. Size limits
    // are likewise probed one above: 67'108'865 is 64 MiB + 1 and 536'870'913 is 512 MiB + 1. The
    // last row has both an overlap and an entry past the end; its message shows that the bounds of
    // every entry are checked before overlaps are looked for.
    return {
        {"45 bytes", {}, {.truncate_to = 45}, "File is too small to be a valid GRF archive"},
        {"empty file", {}, {.truncate_to = 0}, "File is too small to be a valid GRF archive"},
        {"signature", {}, {.signature = std::string("Master of Magix\0", 16)}, "Failed to parse archive (header)"},
        {"signature without terminator", {}, {.signature = "Master of MagicX"}, "Failed to parse archive (header)"},
        {"count above limit", {}, {.number_b = 1'000'008}, "GRF file count limit"},
        {"negative count", {}, {.number_a = 10, .number_b = 0}, "GRF file count limit"},
        {"count at limit passes the limit", {}, {.number_b = 1'000'007}, "GRF empty table/count mismatch"},
        {"count from extreme numbers", {}, {.number_a = INT32_MIN, .number_b = INT32_MAX}, "GRF file count limit"},
        {"version 1", {}, {.version = 0x103}, "GRF v1 unsupported by repair"},
        {"version 3", {}, {.version = 0x300}, "Unsupported archive version"},
        {"version 0", {}, {.version = 0x002}, "Unsupported archive version"},
        {"table offset past the end", {hello()}, {.table_offset = 0xFFFF'FFFF}, "GRF table offset out of range"},
        {"table info one byte short",
         {hello()},
         {.table_offset = hello_table_offset() + hello_table_length() + 1},
         "GRF table offset out of range"},
        {"compressed size 0, table size 5",
         {},
         {.compressed_table_size = 0, .table_size = 5},
         "GRF table size limit/range"},
        {"compressed size 5, table size 0",
         {},
         {.compressed_table_size = 5, .table_size = 0, .table_stream = "12345"},
         "GRF table size limit/range"},
        {"compressed size above 64 MiB",
         {hello()},
         {.compressed_table_size = 67'108'865},
         "GRF table size limit/range"},
        {"table size above 64 MiB", {hello()}, {.table_size = 67'108'865}, "GRF table size limit/range"},
        {"table past the end",
         {hello()},
         {.compressed_table_size = hello_table_length() + 1},
         "GRF table size limit/range"},
        {"empty table with entries counted", {}, {.number_b = 8}, "GRF empty table/count mismatch"},
        {"corrupt table stream",
         {hello()},
         {.table_stream = "\x78\x9c\xff\xff\xff\xff\xff\xff"},
         "Failed to decompress file table: corrupt deflate stream"},
        {"cut table stream",
         {hello()},
         {.table_stream = cut_stream},
         "Failed to decompress file table: incomplete deflate stream"},
        {"table longer than declared",
         {hello()},
         {.table_size = static_cast<std::uint32_t>(records.size() - 1)},
         "GRF expanded table size mismatch"},
        {"table shorter than declared",
         {hello()},
         {.table_size = static_cast<std::uint32_t>(records.size() + 1)},
         "GRF expanded table size mismatch"},
        {"name without terminator", {}, {.number_b = 8, .records = "a.txt"}, "Failed to parse file table"},
        {"later name without terminator",
         {hello()},
         {.number_b = 9, .extra_records = "b.txt"},
         "Failed to parse file table"},
        {"first record cut short",
         {},
         {.number_b = 8, .records = records.substr(0, records.size() - 1)},
         "Failed to parse file table"},
        {"later record cut short",
         {hello()},
         {.number_b = 9, .extra_records = records.substr(0, records.size() - 1)},
         "GRF partial/duplicate table"},
        {"one record more than counted",
         {hello()},
         {.extra_records = grf_record("b.txt", 0, 0, 0, 1, 0)},
         "GRF partial/duplicate table"},
        {"one byte left over", {hello()}, {.extra_records = "x"}, "GRF partial/duplicate table"},
        {"fewer records than counted", {hello()}, {.number_b = 9}, "Failed to parse file table"},
        {"duplicate names", {hello(), hello()}, {}, "GRF partial/duplicate table"},
        {"real size above 512 MiB",
         {{.name = "a", .content = "x", .real_size = 536'870'913}},
         {},
         "GRF entry size/alignment limit"},
        {"aligned size above 512 MiB",
         {{.name = "a", .content = "x", .aligned_size = 536'870'913}},
         {},
         "GRF entry size/alignment limit"},
        {"compressed above aligned",
         {{.name = "a", .content = "x", .compressed_size = 100, .aligned_size = 99}},
         {},
         "GRF entry size/alignment limit"},
        {"extent past the end",
         {{.name = "a", .content = "x", .offset = 0xFFFF'FF00}},
         {},
         "GRF payload outside archive/inside table"},
        {"extent over the table",
         {{.name = "a", .content = "x", .offset = 1}},
         {},
         "GRF payload outside archive/inside table"},
        {"extent padded into the table",
         {{.name = "a", .content = "hello", .aligned_size = hello_length + 4}},
         {},
         "GRF payload outside archive/inside table"},
        {"one byte of overlap",
         {hello("a"), {.name = "b", .content = "hello", .offset = hello_length - 1}},
         {},
         "GRF overlapping payload entries"},
        {"same start",
         {hello("a"), {.name = "b", .content = "hello", .offset = 0}},
         {},
         "GRF overlapping payload entries"},
        {"overlap with an entry later in the table but earlier in the file",
         {{.name = "a", .content = "hello", .offset = hello_length}, {.name = "b", .content = "hello", .offset = 1}},
         {},
         "GRF overlapping payload entries"},
        {"overlap before an entry past the end",
         {hello("a"),
          {.name = "b", .content = "hello", .offset = 0},
          {.name = "c", .content = "x", .offset = 0xFFFF'FF00}},
         {},
         "GRF payload outside archive/inside table"},
    };
}

// Adds nothing to the gtest base. With a parameter per row, each row runs as its own test and one
// failure does not hide the others.
class MalformedArchive : public ::testing::TestWithParam<MalformedCase> {};

// Writes the archive the row describes, opens it and compares the refusal in both forms, the bare
// message and the full text.
TEST_P(MalformedArchive, IsRefusedWithItsMessage) {
    const MalformedCase& c = GetParam();
    ScratchFolder folder;
    write_grf(folder / "broken.grf", c.entries, c.table);
    const auto opened = GrfArchive::open(folder / "broken.grf");
    // Has to be an assertion that stops the test, since the lines below read the error, which
    // exists only when opening failed.
    ASSERT_FALSE(opened.has_value());
    // Holds for the damaged table streams too: a GRF table that cannot be inflated counts as a
    // parsing error.
    EXPECT_EQ(opened.error().kind(), GrfErrorKind::ParsingError);
    EXPECT_EQ(opened.error().message(), c.expected);
    EXPECT_EQ(opened.error().text(), "failed to parse archive: " + c.expected);
}

// gtest accepts only letters, digits and underscores in test names, so the label is rewritten:
// "compressed size 0, table size 5" becomes "compressed_size_0__table_size_5".
INSTANTIATE_TEST_SUITE_P(Cases, MalformedArchive, ::testing::ValuesIn(malformed_cases()), [](const auto& test_case) {
    std::string name;
    // The cast matters because std::isalnum is undefined for negative values, which a plain char
    // can hold.
    for (char c : test_case.param.label) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
});

// Counterpart of the overlap rows: extents that merely touch are accepted, even when the table
// lists the later one first.
TEST(GrfValidation, EntriesApartButOutOfTableOrderOpen) {
    ScratchFolder folder;
    // Both entries hold the same content, so their streams are equal in bytes and length. Swapping
    // the offsets 0 and hello_length therefore still points each entry at a complete stream.
    const std::vector<GrfEntrySpec> entries = {{.name = "a", .content = "hello", .offset = hello_length},
                                               {.name = "b", .content = "hello", .offset = 0}};
    write_grf(folder / "swapped.grf", entries, {});
    auto opened = GrfArchive::open(folder / "swapped.grf");
    ASSERT_TRUE(opened.has_value()) << opened.error().text();
    for (const char* name : {"a", "b"}) {
        const auto content = opened->read_entry(name);
        // Stops before the content is dereferenced if the read failed.
        ASSERT_TRUE(content.has_value()) << name;
        EXPECT_EQ(std::string(content->begin(), content->end()), "hello") << name;
    }
}

// A file that cannot be opened is told apart from a malformed one by its error kind, and its cause
// carries the operating system's code.
TEST(GrfValidation, MissingFileIsAnIoError) {
    ScratchFolder folder;
    const auto opened = GrfArchive::open(folder / "absent.grf");
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().kind(), GrfErrorKind::IoError);
    EXPECT_TRUE(opened.error().cause()->os_code.has_value());
}

}  // namespace
}  // namespace grf::test
