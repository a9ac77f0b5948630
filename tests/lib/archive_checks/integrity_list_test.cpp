/*
 * Writes THOR archives that carry an integrity list and checks the verdict of
 * verify_integrity_list. There are three results to tell apart: passed, mismatch when a
 * well-formed list disagrees with the archive or a listed entry cannot be read, and an error when
 * the list itself is malformed or unreadable. Tests mostly hand the list text to verify, which
 * adds it to a set of entries and passes the description to verify_spec for writing, opening and
 * checking. Rows are built with crc_hex, so the expected checksums follow from the content.
 */
#include "archive_checks/integrity_list.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <string>

#include "support/archives/scratch_folder.h"
#include "support/archives/thor_writer.h"

namespace tarvo::test {
namespace {

using grf::Bytes;
using grf::test::bytes_of;
using grf::test::ThorArchiveSpec;
using grf::test::ThorFileSpec;

// The format gives 8 digits padded with zeros, in lower or upper case, and callers add any 0x
// themselves. The cast is needed because zlib's crc32 returns an unsigned long, while %x reads an
// unsigned int.
std::string crc_hex(const std::string& content, const char* format = "%08x") {
    const auto crc = crc32(0L, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size()));
    char digits[16];
    std::snprintf(digits, sizeof digits, format, static_cast<unsigned>(crc));
    return digits;
}

const std::string alpha = "alpha";
const std::string bravo = "bravo bravo";

// Rows for both delivered entries, in the given line ending.
std::string good_rows(const std::string& ending = "\n") {
    // One row has bare lower-case digits and the other 0x with upper-case digits, so each use
    // covers both spellings.
    return "a.txt=" + crc_hex(alpha) + ending + "b.txt=0x" + crc_hex(bravo, "%08X") + ending;
}

class IntegrityList : public ::testing::Test {
protected:
    // An archive delivering a.txt and b.txt, removing gone.txt, with `list` as its integrity list.
    grf::GrfResult<IntegrityOutcome> verify(const std::string& list, std::vector<ThorFileSpec> files = {}) {
        ThorArchiveSpec description;
        // An empty vector stands for the usual three entries. A test that wants nothing delivered
        // therefore has to pass something, such as a lone removal.
        if (files.empty())
            files = {grf::test::thor_file("a.txt", bytes_of(alpha)), grf::test::thor_file("b.txt", bytes_of(bravo)),
                     grf::test::thor_removal("gone.txt")};
        files.push_back(grf::test::thor_file(kIntegrityListName, bytes_of(list)));
        description.files = std::move(files);
        return verify_spec(description);
    }

    grf::GrfResult<IntegrityOutcome> verify_spec(const ThorArchiveSpec& description) {
        // The counter gives each archive its own name, archive1.thor, archive2.thor and so on, so
        // a test can verify many lists in one folder.
        const auto path = folder_ / ("archive" + std::to_string(++written_) + ".thor");
        grf::test::write_thor(path, description);
        auto archive = grf::ThorArchive::open(path);
        EXPECT_TRUE(archive.has_value()) << archive.error().text();
        auto outcome = verify_integrity_list(*archive);
        // The archive stays usable afterwards.
        EXPECT_TRUE(archive->read_entry(kIntegrityListName).has_value());
        return outcome;
    }

    grf::test::ScratchFolder folder_;
    int written_ = 0;
};

TEST_F(IntegrityList, PassesWhenEveryDeliveredEntryHasItsCrc) {
    const std::string lists[] = {
        good_rows("\n"),
        good_rows("\r\n"),
        "b.txt=" + crc_hex(bravo) + "\na.txt=" + crc_hex(alpha),  // no final line feed, any order
        "a.txt=0x" + crc_hex(alpha, "%08X") + "\nb.txt=" + crc_hex(bravo, "%08X") + "\r\n",
    };
    // The fourth list mixes both line endings and spells one hash with 0x and one without, so
    // neither choice has to be uniform across a list.
    for (const std::string& list : lists) {
        const auto outcome = verify(list);
        ASSERT_TRUE(outcome.has_value()) << list << ": " << outcome.error().text();
        EXPECT_EQ(*outcome, IntegrityOutcome::IntegrityPassed) << list;
    }
}

TEST_F(IntegrityList, EmptyListOfAnArchiveWithNothingElsePasses) {
    // The removal keeps verify from falling back to its default entries. It delivers nothing, so
    // zero rows match zero delivered entries.
    const auto outcome = verify("", {grf::test::thor_removal("gone.txt")});
    ASSERT_TRUE(outcome.has_value()) << outcome.error().text();
    EXPECT_EQ(*outcome, IntegrityOutcome::IntegrityPassed);
}

TEST_F(IntegrityList, NamesAreComparedAsDecodedWindows1252) {
    const std::string content = "accented";
    // The byte E9 is an accented e in Windows-1252, and is not valid UTF-8 when a full stop
    // follows it. The escape ends at the full stop because that is not a hexadecimal digit.
    const auto outcome =
        verify("caf\xE9.txt=" + crc_hex(content) + "\n", {grf::test::thor_file("caf\xE9.txt", bytes_of(content))});
    ASSERT_TRUE(outcome.has_value()) << outcome.error().text();
    EXPECT_EQ(*outcome, IntegrityOutcome::IntegrityPassed);
}

TEST_F(IntegrityList, MalformedListsAreParsingErrors) {
    const std::string a = "a.txt=" + crc_hex(alpha);
    const std::string b = "b.txt=" + crc_hex(bravo);
    struct Case {
        std::string list;
        const char* message;
    };
    // A line without an equals sign is a bad row, and so is a blank one, even at the end. A hash
    // needs exactly 8 hexadecimal digits after an optional lower-case 0x. The row with a space
    // drops one digit to keep 8 characters, so a length check alone would let it through. A
    // repeated name is refused even when both rows agree.
    const Case cases[] = {
        {"abc\n" + a + "\n" + b + "\n", "Malformed integrity row"},
        {a + "\n\n" + b + "\n", "Malformed integrity row"},
        {a + "\n" + b + "\n\n", "Malformed integrity row"},
        {"=" + crc_hex(alpha) + "\n" + a + "\n" + b, "Malformed integrity name/hash"},
        {"a.txt=0X" + crc_hex(alpha) + "\n" + b, "Malformed integrity name/hash"},
        {"a.txt=" + crc_hex(alpha) + "0\n" + b, "Malformed integrity name/hash"},
        {"a.txt=" + crc_hex(alpha).substr(1) + "\n" + b, "Malformed integrity name/hash"},
        {"a.txt=0x\n" + b, "Malformed integrity name/hash"},
        {"a.txt=1\n" + b, "Malformed integrity name/hash"},
        {"a.txt=\n" + b, "Malformed integrity name/hash"},
        {"a.txt=1234567g\n" + b, "Malformed integrity name/hash"},
        {"a.txt= " + crc_hex(alpha).substr(1) + "\n" + b, "Malformed integrity name/hash"},
        {b + "\n" + a + "\r", "Malformed integrity name/hash"},
        {a + "\n" + a + "\n" + b, "Duplicate integrity row"},
    };
    for (const Case& c : cases) {
        const auto outcome = verify(c.list);
        ASSERT_FALSE(outcome.has_value()) << c.list;
        EXPECT_EQ(outcome.error().text(), std::string("failed to parse archive: ") + c.message) << c.list;
    }
}

TEST_F(IntegrityList, CarriageReturnEndingTheLastLineCountsOnlyBeforeALineFeed) {
    const std::string rows = "b.txt=" + crc_hex(bravo) + "\na.txt=" + crc_hex(alpha) + "\r";
    // Without the line feed the carriage return stays part of the hash, making it 9 characters
    // long. With it, the two form one line ending and the same rows pass.
    EXPECT_FALSE(verify(rows).has_value());
    EXPECT_EQ(verify(rows + "\n"), IntegrityOutcome::IntegrityPassed);
}

TEST_F(IntegrityList, WrongNamesOrContentAreAMismatch) {
    const std::string a = "a.txt=" + crc_hex(alpha) + "\n";
    const std::string b = "b.txt=" + crc_hex(bravo) + "\n";
    // Every list is well formed and starts with a correct row for a.txt, so the mismatch can come
    // only from what the rest adds, alters or leaves out.
    const std::string lists[] = {
        a,                                           // b.txt missing
        a + b + "c.txt=" + crc_hex("") + "\n",       // an entry the archive lacks
        a + "B.TXT=" + crc_hex(bravo) + "\n",        // names are case-sensitive
        a + " b.txt=" + crc_hex(bravo) + "\n",       // nothing is trimmed
        a + b + "gone.txt=00000000\n",               // a removal entry is not delivered
        a + b + "data.integrity=00000000\n",         // nor is the list itself
        a + "b.txt=" + crc_hex(bravo + "!") + "\n",  // wrong CRC-32
    };
    for (const std::string& list : lists) {
        const auto outcome = verify(list);
        ASSERT_TRUE(outcome.has_value()) << list << ": " << outcome.error().text();
        EXPECT_EQ(*outcome, IntegrityOutcome::IntegrityMismatch) << list;
    }
}

TEST_F(IntegrityList, UnreadableListedEntryIsAMismatch) {
    ThorFileSpec corrupt = grf::test::thor_file("a.txt", bytes_of(alpha));
    corrupt.stream = bytes_of("not a zlib stream at all");
    ThorFileSpec wrong_size = grf::test::thor_file("b.txt", bytes_of(bravo));
    // Declares 12 bytes for content of 11, so the stream itself is sound and the size check is
    // what fails.
    wrong_size.decompressed_size = static_cast<std::uint32_t>(bravo.size() + 1);
    for (const ThorFileSpec& broken : {corrupt, wrong_size}) {
        std::vector<ThorFileSpec> files = {broken};
        const std::string content = broken.name == "a.txt" ? alpha : bravo;
        // The row holds the checksum of the intended content, so the only thing wrong is that the
        // entry cannot be read.
        const auto outcome = verify(broken.name + "=" + crc_hex(content) + "\n", files);
        ASSERT_TRUE(outcome.has_value()) << broken.name << ": " << outcome.error().text();
        EXPECT_EQ(*outcome, IntegrityOutcome::IntegrityMismatch) << broken.name;
    }
}

TEST_F(IntegrityList, UnreadableListIsTheReadersError) {
    ThorArchiveSpec description;
    ThorFileSpec list = grf::test::thor_file(kIntegrityListName, bytes_of(good_rows()));
    // The two rows take 15 and 17 bytes, 32 in all, so a declared size of 3 cannot match.
    list.decompressed_size = 3;
    description.files = {grf::test::thor_file("a.txt", bytes_of(alpha)), grf::test::thor_file("b.txt", bytes_of(bravo)),
                         list};
    // Does the writing and opening itself, since verify_spec expects the list to be readable after
    // the check and here it is not.
    const auto path = folder_ / "broken-list.thor";
    grf::test::write_thor(path, description);
    auto archive = grf::ThorArchive::open(path);
    ASSERT_TRUE(archive.has_value()) << archive.error().text();
    // A delivered entry with a wrong size counts as a mismatch, but the same damage to the list
    // leaves nothing to compare and comes back as an error.
    const auto outcome = verify_integrity_list(*archive);
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().text(), "failed to parse archive: Decompressed content is not as expected");
}

}  // namespace
}  // namespace tarvo::test
