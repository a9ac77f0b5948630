/*
 * Reads entries from small THOR archives and checks the content or the exact error that comes
 * back. The fixture's open_with stores one known content under "e", lets the test alter how it is
 * stored, and returns the opened archive. All the archives here open successfully, even those with
 * wrong sizes or damaged streams, because an entry's stream is inflated only when it is read.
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

// The run of one letter makes the deflated stream clearly shorter than the content, so stored and
// real sizes cannot be mixed up unnoticed.
const Bytes content = bytes_of("the content of the entry, long enough to compress: aaaaaaaaaaaaaaaaaaaaaaaa");

class ThorRead : public ::testing::Test {
protected:
    // An archive whose entry "e" holds `content`, stored as `change` says.
    ThorArchive open_with(const std::function<void(ThorFileSpec&)>& change) {
        ThorFileSpec file = test::thor_file("e", content);
        // Runs after the valid values are filled in, so whatever the test sets here wins.
        change(file);
        ThorArchiveSpec description;
        description.files = {file, test::thor_removal("gone")};
        // The same path is used on each call. Tests that loop let one archive go out of scope
        // before the next is written.
        const auto path = folder_ / "archive.thor";
        test::write_thor(path, description);
        auto archive = ThorArchive::open(path);
        // ASSERT_TRUE cannot be used here, since it returns without a value and this function has
        // to return an archive.
        EXPECT_TRUE(archive.has_value()) << archive.error().text();
        return std::move(*archive);
    }

    test::ScratchFolder folder_;
};

TEST_F(ThorRead, ReturnsTheInflatedContent) {
    ThorArchive archive = open_with([](ThorFileSpec&) {});
    EXPECT_EQ(archive.read_entry("e"), content);
    // Reads seek first, so they can be repeated in any order.
    EXPECT_EQ(archive.read_entry("gone"), Bytes{});
    EXPECT_EQ(archive.read_entry("e"), content);
}

TEST_F(ThorRead, IgnoresBytesAfterTheStreamWithinTheCompressedSize) {
    Bytes stream = deflate_zlib(content);
    // The zlib stream marks its own end, so these four extra bytes count towards the stored size
    // but not towards the content.
    stream.insert(stream.end(), {0xDE, 0xAD, 0xBE, 0xEF});
    ThorArchive archive = open_with([&](ThorFileSpec& f) { f.stream = stream; });
    EXPECT_EQ(archive.read_entry("e"), content);
}

TEST_F(ThorRead, ZeroCompressedSizeIsEmptyContentWhateverTheDeclaredSize) {
    // A stored size of 0 is answered without the inflater, which would report an empty stream as
    // incomplete, and without comparing against the declared 5.
    ThorArchive archive = open_with([](ThorFileSpec& f) {
        f.compressed_size = 0;
        f.decompressed_size = 5;
    });
    EXPECT_EQ(archive.read_entry("e"), Bytes{});
}

TEST_F(ThorRead, UnknownNameIsEntryNotFound) {
    ThorArchive archive = open_with([](ThorFileSpec&) {});
    // The entry is stored as "e"; names have to match in case.
    const auto read = archive.read_entry("E");
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().kind(), GrfErrorKind::EntryNotFound);
    EXPECT_EQ(read.error().text(), "failed to find file entry");
}

// One too few, one too many and zero are all refused. A declared 0 is compared like any other size
// and does not mean "unknown".
TEST_F(ThorRead, InflatedLengthMustMatchTheDeclaredSize) {
    for (const std::uint32_t declared :
         {static_cast<std::uint32_t>(content.size() - 1), static_cast<std::uint32_t>(content.size() + 1), 0u}) {
        ThorArchive archive = open_with([&](ThorFileSpec& f) { f.decompressed_size = declared; });
        const auto read = archive.read_entry("e");
        ASSERT_FALSE(read.has_value()) << declared;
        EXPECT_EQ(read.error().text(), "failed to parse archive: Decompressed content is not as expected") << declared;
    }
}

TEST_F(ThorRead, DamagedStreamsAreIoErrorsOfTheInflater) {
    Bytes corrupt = deflate_zlib(content);
    corrupt[0] = 0x00;  // not a zlib header
    // Leaves out the four checksum bytes at the end. The file still holds the whole stream, so
    // this also shows that the reader stops at the declared stored size.
    const std::uint32_t cut = static_cast<std::uint32_t>(deflate_zlib(content).size() - 4);
    struct Case {
        std::function<void(ThorFileSpec&)> store;
        const char* text;
    };
    // The lambdas refer to the locals above, which live until the loop has finished.
    const Case cases[] = {
        {[&](ThorFileSpec& f) { f.stream = corrupt; }, "io error: corrupt deflate stream"},
        {[&](ThorFileSpec& f) { f.compressed_size = cut; }, "io error: incomplete deflate stream"},
    };
    for (const Case& c : cases) {
        ThorArchive archive = open_with(c.store);
        const auto read = archive.read_entry("e");
        ASSERT_FALSE(read.has_value()) << c.text;
        EXPECT_EQ(read.error().kind(), GrfErrorKind::IoError);
        EXPECT_EQ(read.error().text(), c.text);
    }
}

}  // namespace
}  // namespace grf::test
