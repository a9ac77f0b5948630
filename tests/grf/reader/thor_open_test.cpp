/*
 * Builds THOR archives from a description, opens them and checks either what the open archive
 * exposes or the exact error it is refused with. Tests start from a valid base, two_file_table or
 * single_file, change a field or two, and pass the result through the fixture, which writes it to
 * a fresh file and calls ThorArchive::open. Errors fall into two kinds: bad header, record and
 * extent values are parsing errors, while an unreadable file or a damaged table stream is an io
 * error. Several cases depend on the byte layout of the base archives, so changing those shifts
 * the expected offsets.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "grf/common/zlib_stream.h"
#include "grf/reader/thor_archive.h"
#include "support/archives/scratch_folder.h"
#include "support/archives/thor_writer.h"

namespace grf::test {
namespace {

// Has to equal the length of the target name in both base archives, as the header offsets below
// are computed from it.
constexpr std::uint32_t kTargetLength = 8;  // "data.grf"
// 32 bytes of fixed fields, the target name, then 8 bytes giving the table's size and offset: 48
// for "data.grf". It is the lowest offset a stream or the table may have.
constexpr std::uint32_t kTableHeaderLength = 40 + kTargetLength;

ThorArchiveSpec two_file_table() {
    ThorArchiveSpec description;
    description.target_grf = "data.grf";
    description.files = {test::thor_file("a.txt", bytes_of("alpha")),
                         test::thor_file("data\\b.txt", bytes_of("bravo bravo bravo"))};
    return description;
}

// Valid base for the other mode, where the single entry is described right after the header and
// there is no table.
ThorArchiveSpec single_file() {
    ThorArchiveSpec description;
    description.mode = ThorWriterMode::SingleFile;
    description.target_grf = "data.grf";
    description.files = {test::thor_file("only.txt", bytes_of("single content"))};
    return description;
}

// A removal whose flag byte is chosen by the caller, for showing that the bits beside the removal
// bit are ignored.
ThorFileSpec flagged_removal(std::string name, std::uint8_t flags) {
    ThorFileSpec file = test::thor_removal(std::move(name));
    file.flags = flags;
    return file;
}

class ThorOpen : public ::testing::Test {
protected:
    // Every call writes to a new path, archive1.thor, archive2.thor and so on, so a test can open
    // many archives without overwriting one that is still open.
    GrfResult<ThorArchive> open_bytes(const Bytes& bytes) {
        const auto path = folder_ / ("archive" + std::to_string(++written_) + ".thor");
        test::write_bytes(path, bytes);
        return ThorArchive::open(path);
    }
    // For tests that don't need the built bytes; those that compare against the file size build
    // them first and call open_bytes.
    GrfResult<ThorArchive> open_spec(const ThorArchiveSpec& description) {
        return open_bytes(test::build_thor(description));
    }

    test::ScratchFolder folder_;
    // gtest creates a new fixture for each test, so the numbering starts again at 1 every time.
    int written_ = 0;
};

TEST_F(ThorOpen, TableArchiveExposesHeaderAndEntries) {
    ThorArchiveSpec description = two_file_table();
    description.merge_flag = 1;
    description.files.push_back(test::thor_removal("old.txt"));
    // Built separately from the opening because the total size is needed below.
    const Bytes bytes = test::build_thor(description);
    auto archive = open_bytes(bytes);
    // The text after << is evaluated only when the assertion fails, so error() is not touched on a
    // successful result.
    ASSERT_TRUE(archive.has_value()) << archive.error().text();

    EXPECT_EQ(archive->mode(), ThorMode::Table);
    EXPECT_EQ(archive->target_grf(), "data.grf");
    EXPECT_EQ(archive->file_count(), 3u);
    EXPECT_TRUE(archive->use_grf_merging());
    ASSERT_TRUE(archive->table_location().has_value());
    // The table is the last thing in the file, so its end has to be the file size.
    EXPECT_EQ(archive->table_location()->offset + archive->table_location()->compressed_size, bytes.size());
    EXPECT_EQ(archive->entries().size(), 3u);

    const ThorEntry* first = archive->get_entry("a.txt");
    ASSERT_NE(first, nullptr);
    // Streams begin directly after the header, at byte 48.
    EXPECT_EQ(first->offset, kTableHeaderLength);
    EXPECT_EQ(first->decompressed_size, 5u);
    EXPECT_EQ(first->compressed_size, deflate_zlib(bytes_of("alpha")).size());
    EXPECT_FALSE(first->is_removed);

    const ThorEntry* removed = archive->get_entry("old.txt");
    ASSERT_NE(removed, nullptr);
    // A removal has no stream: offset and both sizes are zero and only the flag is set.
    EXPECT_EQ(*removed, (ThorEntry{"old.txt", 0, 0, 0, true}));

    // Reads the second entry before the first, so reading cannot depend on the order in the file.
    EXPECT_EQ(archive->read_entry("data\\b.txt"), bytes_of("bravo bravo bravo"));
    EXPECT_EQ(archive->read_entry("a.txt"), bytes_of("alpha"));
    // Lookup is case-sensitive.
    EXPECT_EQ(archive->get_entry("A.TXT"), nullptr);
}

TEST_F(ThorOpen, SingleFileArchiveHoldsItsOneEntryAfterTheHeader) {
    auto archive = open_spec(single_file());
    ASSERT_TRUE(archive.has_value()) << archive.error().text();
    EXPECT_EQ(archive->mode(), ThorMode::SingleFile);
    // No table exists in this mode, so the location is absent rather than zero.
    EXPECT_FALSE(archive->table_location().has_value());
    EXPECT_FALSE(archive->use_grf_merging());
    EXPECT_EQ(archive->file_count(), 1u);
    const ThorEntry* entry = archive->get_entry("only.txt");
    ASSERT_NE(entry, nullptr);
    // 32 fixed bytes, the 8-byte target name, one skipped byte, 8 bytes of sizes, one name length
    // byte and the 8 bytes of "only.txt" put the stream at 58. The last 8 belongs to the entry
    // name and is not kTargetLength.
    EXPECT_EQ(entry->offset, 42u + kTargetLength + 8u);
    EXPECT_FALSE(entry->is_removed);
    EXPECT_EQ(archive->read_entry("only.txt"), bytes_of("single content"));
}

// Values at the edge of what is accepted, most of them with a refused neighbour in
// RefusesMalformedArchivesWithTheirMessage. Tightening a check in the reader should fail here
// first.
TEST_F(ThorOpen, AcceptsTheBoundaryCasesOfTheFormat) {
    struct Case {
        const char* label;
        std::function<void(ThorArchiveSpec&)> change;
    };
    // Flags 0xFF on a removal and 0xFE on a normal record differ only in the lowest bit, which is
    // the one that decides between the two.
    const Case cases[] = {
        {"empty target name", [](ThorArchiveSpec& s) { s.target_grf.clear(); }},
        {"table right after the header, removals only",
         [](ThorArchiveSpec& s) {
             // Removals store no stream, so nothing lies between header and table and the table
             // can start at byte 48. One byte less is refused.
             s.files = {test::thor_removal("gone.txt")};
             s.table_offset = kTableHeaderLength;
         }},
        {"removal record flags with other bits set",
         [](ThorArchiveSpec& s) { s.files.push_back(flagged_removal("x", 0xFF)); }},
        {"other flag bits on a normal record are ignored", [](ThorArchiveSpec& s) { s.files[0].flags = 0xFE; }},
        {"names differing only in letter case",
         [](ThorArchiveSpec& s) { s.files.push_back(test::thor_file("A.TXT", bytes_of("x"))); }},
        {"no entries at all", [](ThorArchiveSpec& s) { s.files.clear(); }},
        {"single-file skipped byte of any value",
         [](ThorArchiveSpec& s) {
             // Replaces the whole description, since the loop hands every case a table-mode one.
             s = single_file();
             s.skipped_byte = 0xFF;
         }},
        {"single-file empty content",
         [](ThorArchiveSpec& s) {
             s = single_file();
             s.files[0].content.clear();
         }},
    };
    for (const Case& c : cases) {
        // A fresh base for each case, so no change leaks into the next.
        ThorArchiveSpec description = two_file_table();
        c.change(description);
        const auto archive = open_spec(description);
        EXPECT_TRUE(archive.has_value()) << c.label << ": " << archive.error().text();
        // The expectation above does not stop the loop, so a refused archive has to be skipped
        // here.
        if (archive) {
            // Nothing may be dropped or merged: "a.txt" and "A.TXT" count as two entries.
            EXPECT_EQ(archive->entries().size(), description.files.size()) << c.label;
        }
    }
}

TEST_F(ThorOpen, EntryNamesAreDecodedFromWindows1252) {
    ThorArchiveSpec description = two_file_table();
    // 0x80 is the euro sign and 0xE9 is é in Windows-1252, while 0x81 has no character there and
    // is kept as the control character U+0081.
    description.files.push_back(test::thor_file("\x81\x80\xE9.txt", bytes_of("x")));
    auto archive = open_spec(description);
    ASSERT_TRUE(archive.has_value()) << archive.error().text();
    EXPECT_NE(archive->get_entry("\xC2\x81\u20AC\u00E9.txt"), nullptr);
}

// The end of a stream is exclusive, so touching the table is allowed. The refused neighbour is the
// case with a stream one byte into the table.
TEST_F(ThorOpen, StreamMayEndExactlyAtTheTable) {
    ThorArchiveSpec description = two_file_table();
    const Bytes bytes = test::build_thor(description);
    auto archive = open_bytes(bytes);
    ASSERT_TRUE(archive.has_value()) << archive.error().text();
    const ThorEntry* last = archive->get_entry("data\\b.txt");
    EXPECT_EQ(last->offset + last->compressed_size, archive->table_location()->offset);
}

// The count itself is acceptable, but the table holds two records. Getting the mismatch message,
// and not the count message, proves that the header check let 100000 through.
TEST_F(ThorOpen, FileCountOf100000PassesTheCountCheck) {
    ThorArchiveSpec description = two_file_table();
    description.file_count = 100000;
    const auto archive = open_spec(description);
    ASSERT_FALSE(archive.has_value());
    EXPECT_EQ(archive.error().message(), "THOR header/table count mismatch");
}

// Bytes of a table-mode header with the given (possibly invalid) fields, for the header cases.
Bytes header_bytes(std::size_t keep) {
    Bytes bytes = test::build_thor(two_file_table());
    // Keeps the first bytes of a valid archive. 31 leaves the fixed fields one byte short, 39 the
    // target name and 47 the table fields. A length beyond the archive would append zeros instead
    // of cutting.
    bytes.resize(keep);
    return bytes;
}

// The cases are grouped as header, single-file mode and table mode. Each one is meant to be valid
// up to the check it names, because the first failing check decides the message.
TEST_F(ThorOpen, RefusesMalformedArchivesWithTheirMessage) {
    struct Case {
        const char* label;
        std::function<Bytes()> bytes;
        const char* message;
    };
    // Turns a change to a base description into a function that builds the archive later. Both
    // arguments are captured by value because the returned function outlives this call. The base
    // is two_file_table unless the case passes single_file.
    auto with = [](std::function<void(ThorArchiveSpec&)> change, ThorArchiveSpec (*base)() = two_file_table) {
        return [change, base] {
            ThorArchiveSpec description = base();
            change(description);
            return test::build_thor(description);
        };
    };
    // Limits are passed by one: 33554433 is 32 MiB + 1 and 536870913 is 512 MiB + 1. The huge
    // table suffix is all zeros, so it compresses to a small stream that passes the stored size
    // check and fails only once expanded. The suffix {0x05} announces a five-byte name that does
    // not follow, and {1, 'z', 0, 9, 9} is a normal record ending two bytes into its numbers.
    const Case cases[] = {
        {"empty file", [] { return Bytes{}; }, "Failed to parse THOR header"},
        {"23 bytes of the signature", [] { return bytes_of("ASSF (C) 2007 Ilvard DE"); },
         "Failed to parse THOR header"},
        {"one signature byte differs", with([](ThorArchiveSpec& s) { s.signature[5] = 'c'; }),
         "Failed to parse THOR header"},
        {"fixed fields cut short", [] { return header_bytes(31); }, "Failed to parse THOR header"},
        {"target name cut short", [] { return header_bytes(32 + kTargetLength - 1); }, "Failed to parse THOR header"},
        {"target name not UTF-8", with([](ThorArchiveSpec& s) { s.target_grf = "data\xE9.grf"; }),
         "Failed to parse THOR header"},
        {"file count above 100000 before a bad mode", with([](ThorArchiveSpec& s) {
             // Both fields are bad on purpose: the message expected is the one for the count,
             // which fixes that the count is checked before the mode.
             s.file_count = 100001;
             s.mode_field = 0x0121;
         }),
         "Invalid THOR count/merge flag"},
        {"merge flag 2", with([](ThorArchiveSpec& s) { s.merge_flag = 2; }), "Invalid THOR count/merge flag"},
        {"mode 0x0121", with([](ThorArchiveSpec& s) { s.mode_field = 0x0121; }), "Invalid THOR header mode"},
        {"mode 0x0000", with([](ThorArchiveSpec& s) { s.mode_field = 0; }), "Invalid THOR header mode"},

        {"single file: nothing after the target name",
         with([](ThorArchiveSpec& s) { s.truncate_to = 32 + kTargetLength; }, single_file),
         "Failed to parse THOR file table"},
        {"single file: sizes cut short",
         with([](ThorArchiveSpec& s) { s.truncate_to = 32 + kTargetLength + 6; }, single_file),
         "Failed to parse THOR file entry"},
        {"single file: name cut short", with([](ThorArchiveSpec& s) { s.files[0].name_length = 200; }, single_file),
         "Failed to parse THOR file entry"},
        {"single file: count 2", with([](ThorArchiveSpec& s) { s.file_count = 2; }, single_file),
         "Single file count mismatch"},
        {"single file: count 0", with([](ThorArchiveSpec& s) { s.file_count = 0; }, single_file),
         "Single file count mismatch"},
        {"single file: empty name", with([](ThorArchiveSpec& s) { s.files[0].name.clear(); }, single_file),
         "THOR entry size/name limit"},
        {"single file: negative decompressed size",
         with([](ThorArchiveSpec& s) { s.files[0].decompressed_size = 0xFFFFFFFF; }, single_file),
         "THOR entry size/name limit"},
        {"single file: stream past the end of the file",
         with([](ThorArchiveSpec& s) { s.truncate_to = 42 + kTargetLength + 8 + 3; }, single_file),
         "THOR entry outside payload"},

        {"table: table fields cut short", [] { return header_bytes(32 + kTargetLength + 7); },
         "Failed to parse THOR file table"},
        {"table: table size above 32 MiB", with([](ThorArchiveSpec& s) { s.table_size = 33554433; }),
         "Invalid THOR file table offset"},
        {"table: negative table size", with([](ThorArchiveSpec& s) { s.table_size = 0xFFFFFFFF; }),
         "Invalid THOR file table offset"},
        {"table: offset inside the header", with([](ThorArchiveSpec& s) { s.table_offset = kTableHeaderLength - 1; }),
         "Invalid THOR file table offset"},
        {"table: negative offset", with([](ThorArchiveSpec& s) { s.table_offset = 0x80000000; }),
         "Invalid THOR file table offset"},
        {"table: table past the end of the file", with([](ThorArchiveSpec& s) { s.truncate_to = 100; }),
         "Invalid THOR file table offset"},
        {"table: inflated table above 32 MiB", with([](ThorArchiveSpec& s) { s.table_suffix = Bytes(33554433, 0); }),
         "Expanded table limit"},
        {"table: one byte left after the last record", with([](ThorArchiveSpec& s) { s.table_suffix = {0x05}; }),
         "Incomplete THOR table entry"},
        {"table: record cut inside its sizes", with([](ThorArchiveSpec& s) { s.table_suffix = {1, 'z', 0, 9, 9}; }),
         "Incomplete THOR table entry"},
        {"table: name longer than the table", with([](ThorArchiveSpec& s) { s.files.back().name_length = 250; }),
         "Incomplete THOR table entry"},
        {"table: removal with an empty name",
         with([](ThorArchiveSpec& s) { s.files.push_back(test::thor_removal("")); }), "THOR entry size/name limit"},
        {"table: compressed size -1", with([](ThorArchiveSpec& s) { s.files[0].compressed_size = 0xFFFFFFFF; }),
         "THOR entry size/name limit"},
        {"table: decompressed size above 512 MiB",
         with([](ThorArchiveSpec& s) { s.files[0].decompressed_size = 536870913; }), "THOR entry size/name limit"},
        {"table: stream one byte into the table", with([](ThorArchiveSpec& s) {
             // The second stream ends exactly where the table starts, so one more byte is enough
             // to reach into it.
             s.files[1].compressed_size = static_cast<std::uint32_t>(deflate_zlib(s.files[1].content).size() + 1);
         }),
         "THOR entry outside payload"},
        {"table: stream starting inside the header",
         with([](ThorArchiveSpec& s) { s.files[0].offset = kTableHeaderLength - 1; }), "THOR entry outside payload"},
        {"table: stream at a huge offset", with([](ThorArchiveSpec& s) { s.files[0].offset = 0xFFFFFFFF; }),
         "THOR entry outside payload"},
        {"table: the same name twice", with([](ThorArchiveSpec& s) { s.files.push_back(test::thor_removal("a.txt")); }),
         "Duplicate THOR table entry"},
        {"table: fewer records than counted", with([](ThorArchiveSpec& s) { s.file_count = 3; }),
         "THOR header/table count mismatch"},
        {"table: more records than counted", with([](ThorArchiveSpec& s) { s.file_count = 1; }),
         "THOR header/table count mismatch"},
    };
    for (const Case& c : cases) {
        // The bytes are built here, one case at a time, so the large archives are not all in
        // memory together.
        const auto archive = open_bytes(c.bytes());
        // Ends the whole test at the first archive that opens, since there would be no error to
        // inspect.
        ASSERT_FALSE(archive.has_value()) << c.label;
        EXPECT_EQ(archive.error().kind(), GrfErrorKind::ParsingError) << c.label;
        EXPECT_EQ(archive.error().text(), std::string("failed to parse archive: ") + c.message) << c.label;
    }
}

// The header count and the number of records are limited separately; this covers the limit on
// records met while walking the table.
TEST_F(ThorOpen, StopsAtTheEntryCountLimit) {
    ThorArchiveSpec description = two_file_table();
    description.files.clear();
    // The bound is inclusive, giving 100001 records, one too many. Removals keep the archive
    // small, and distinct names keep the duplicate check from answering first.
    for (int i = 0; i <= 100000; ++i) description.files.push_back(test::thor_removal(std::to_string(i)));
    // Declares an allowed count, so the header check passes and the refusal has to come from the
    // table itself.
    description.file_count = 100000;
    const auto archive = open_spec(description);
    ASSERT_FALSE(archive.has_value());
    EXPECT_EQ(archive.error().message(), "Entry count limit");
}

// Unlike bad values inside the table, a table stream that does not inflate is reported as an io
// error, with the inflater's text as its cause.
TEST_F(ThorOpen, DamagedTableStreamIsAnIoErrorOfTheInflater) {
    struct Case {
        const char* label;
        std::function<Bytes(const Bytes&)> damage;
        const char* text;
    };
    // Cutting three bytes removes part of the four-byte checksum, so the record data is whole and
    // only the end of the stream is missing.
    const Case cases[] = {
        {"corrupt", [](const Bytes&) { return bytes_of("this is not a zlib stream"); }, "corrupt deflate stream"},
        {"cut short", [](const Bytes& good) { return Bytes(good.begin(), good.end() - 3); },
         "incomplete deflate stream"},
        {"empty", [](const Bytes&) { return Bytes{}; }, "incomplete deflate stream"},
    };
    for (const Case& c : cases) {
        ThorArchiveSpec description = two_file_table();
        // The undamaged table is one removal record: name length 5, "a.txt", flags 1. The literal
        // is split because "\x05a" would be read as the single escape 0x5A.
        description.compressed_table =
            c.damage(deflate_zlib(bytes_of("\x05"
                                           "a.txt\x01")));
        // Agrees with the single record, leaving the damage to the stream as the only thing wrong.
        description.file_count = 1;
        const auto archive = open_spec(description);
        ASSERT_FALSE(archive.has_value()) << c.label;
        EXPECT_EQ(archive.error().kind(), GrfErrorKind::IoError) << c.label;
        EXPECT_EQ(archive.error().text(), std::string("io error: ") + c.text) << c.label;
        // The failure comes from the inflater and not from a system call, so there is no system
        // code.
        EXPECT_FALSE(archive.error().cause()->os_code.has_value()) << c.label;
    }
}

TEST_F(ThorOpen, MissingFileIsAnIoErrorWithTheSystemCode) {
    const auto archive = ThorArchive::open(folder_ / "absent.thor");
    ASSERT_FALSE(archive.has_value());
    EXPECT_EQ(archive.error().kind(), GrfErrorKind::IoError);
    // Checked on its own because the lines below dereference the cause.
    ASSERT_TRUE(archive.error().cause().has_value());
    EXPECT_TRUE(archive.error().cause()->os_code.has_value());
    EXPECT_EQ(archive.error().text(), "io error: " + archive.error().cause()->text);
    // The system code is also part of the readable text, not just of os_code.
    EXPECT_NE(archive.error().cause()->text.find("(os error "), std::string::npos);
}

// While an archive is open, others can still rename and delete its file. On Windows that works
// only if the file was opened with sharing that allows deletion.
TEST_F(ThorOpen, OpenArchiveDoesNotLockOthersOut) {
    const auto path = folder_ / "shared.thor";
    test::write_thor(path, two_file_table());
    auto archive = ThorArchive::open(path);
    ASSERT_TRUE(archive.has_value()) << archive.error().text();
    const auto moved = folder_ / "moved.thor";
    std::filesystem::rename(path, moved);
    std::filesystem::remove(moved);
    // By now neither path exists, so the read has to work from what the archive kept open and not
    // by opening the file again.
    EXPECT_EQ(archive->read_entry("a.txt"), bytes_of("alpha"));
}

}  // namespace
}  // namespace grf::test
