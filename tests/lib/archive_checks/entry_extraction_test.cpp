/*
 * Packs known bytes into small THOR archives on disk, opens them and checks what extract_entry
 * hands back: the exact content, or a failure whose chain of texts is compared link by link. The
 * fixture writes one archive per call to open_with, where a test can bend the sizes or the stream
 * before writing, and extract then looks the entry up and unpacks it. Tests that need a false
 * offset change a copy of the entry and call extract_entry directly. The last test stands outside
 * the fixture and passes one set of buffers through a row of extractions.
 */
#include "archive_checks/entry_extraction.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "grf/common/zlib_stream.h"
#include "support/archives/scratch_folder.h"
#include "support/archives/thor_writer.h"

namespace tarvo::test {
namespace {

using grf::Bytes;
using grf::test::ThorFileSpec;

constexpr std::uint64_t kRuleLimit = 134217728;

// The bytes repeat every 97 positions, so the deflated stream is far shorter than the 5000 bytes.
// That keeps the compressed and decompressed sizes clearly apart for the limit checks.
Bytes sample_content() {
    Bytes content(5000);
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>((i * 31) % 97);
    return content;
}

class ExtractEntry : public ::testing::Test {
protected:
    // Opens an archive whose entry "data\e.bin" holds the sample content, stored as `change` says.
    grf::ThorArchive open_with(const std::function<void(ThorFileSpec&)>& change) {
        ThorFileSpec file = grf::test::thor_file("data\\e.bin", sample_content());
        // The change comes after thor_file has filled in the specification, so whatever a test
        // sets here overrides the defaults and reaches the file on disk.
        change(file);
        grf::test::ThorArchiveSpec description;
        description.files = {file};
        grf::test::write_thor(path_, description);
        auto archive = grf::ThorArchive::open(path_);
        // An ASSERT macro returns without a value and cannot be used in a function that returns an
        // archive, hence EXPECT here.
        EXPECT_TRUE(archive.has_value()) << archive.error().text();
        return std::move(*archive);
    }

    // The entry is looked up afresh on each call, so changes a test makes to its own copy of the
    // entry have no effect through this helper.
    Result<Bytes> extract(grf::ThorArchive& archive, std::uint64_t limit = kRuleLimit) {
        return extract_entry(archive, *archive.get_entry("data\\e.bin"), limit);
    }

    grf::test::ScratchFolder folder_;
    // Built from folder_, so it must stay declared after it: members are initialised in
    // declaration order.
    std::filesystem::path path_ = folder_ / "patch.thor";
};

TEST_F(ExtractEntry, ReturnsTheContentUpToAndAtTheLimit) {
    grf::ThorArchive archive = open_with([](ThorFileSpec&) {});
    EXPECT_EQ(extract(archive), sample_content());
    // The limit is inclusive: 5000 bytes pass with a limit of 5000, while the next test sees 4999
    // refused.
    EXPECT_EQ(extract(archive, sample_content().size()), sample_content());
}

TEST_F(ExtractEntry, SizesAboveTheLimitAreRefusedByName) {
    grf::ThorArchive archive = open_with([](ThorFileSpec&) {});
    const grf::ThorEntry entry = *archive.get_entry("data\\e.bin");
    // With 4999 the decompressed size is one too large. The second limit lies one below the
    // compressed size, and so below both sizes.
    for (const std::uint64_t limit : {entry.decompressed_size - 1, entry.compressed_size - 1}) {
        const auto content = extract(archive, limit);
        ASSERT_FALSE(content.has_value()) << limit;
        EXPECT_EQ(error_chain(content.error()), std::vector<std::string>{"ARCHIVE_ENTRY_LIMIT: data\\e.bin"});
    }
}

TEST_F(ExtractEntry, EmptyEntriesNeedNoRead) {
    grf::ThorArchive archive = open_with([](ThorFileSpec& f) {
        f.content.clear();
        f.compressed_size = 0;
    });
    grf::ThorEntry entry = *archive.get_entry("data\\e.bin");
    entry.offset = 1u << 30;  // far beyond the end of the file: never looked at
    // Calls extract_entry directly because the helper would fetch the entry again with its true
    // offset.
    EXPECT_EQ(extract_entry(archive, entry, kRuleLimit), Bytes{});
}

TEST_F(ExtractEntry, FailuresCarryTheirCodeAndCause) {
    const std::size_t stream_size = grf::deflate_zlib(sample_content()).size();
    Bytes corrupt = grf::deflate_zlib(sample_content());
    // The low four bits of a zlib stream's first byte name the method and must be 8 for deflate.
    // Zero there makes the header invalid before any data is inflated.
    corrupt[0] = 0x00;
    struct Case {
        const char* label;
        std::function<void(ThorFileSpec&)> store;
        std::vector<std::string> chain;
    };
    // Cutting 5 bytes takes the 4-byte checksum at the end of a zlib stream and one byte before
    // it. The last two cases declare 4999 and 5001 for content of 5000, so the size must match
    // exactly in both directions. Two of the lambdas refer to stream_size and corrupt, which must
    // outlive the loop.
    const Case cases[] = {
        {"compressed size 0 but content declared",
         [](ThorFileSpec& f) { f.compressed_size = 0; },
         {"ARCHIVE_EMPTY_SIZE"}},
        {"stream cut short by its compressed size",
         [&](ThorFileSpec& f) { f.compressed_size = static_cast<std::uint32_t>(stream_size - 5); },
         {"ARCHIVE_DECOMPRESS", "incomplete deflate stream"}},
        {"damaged stream",
         [&](ThorFileSpec& f) { f.stream = corrupt; },
         {"ARCHIVE_DECOMPRESS", "corrupt deflate stream"}},
        {"inflates to one byte more than declared",
         [](ThorFileSpec& f) { f.decompressed_size = static_cast<std::uint32_t>(sample_content().size() - 1); },
         {"ARCHIVE_SIZE_MISMATCH: data\\e.bin"}},
        {"inflates to fewer bytes than declared",
         [](ThorFileSpec& f) { f.decompressed_size = static_cast<std::uint32_t>(sample_content().size() + 1); },
         {"ARCHIVE_SIZE_MISMATCH: data\\e.bin"}},
    };
    for (const Case& c : cases) {
        // Every turn writes the same path_, so the archive lives inside the loop and is destroyed
        // before the next one is written.
        grf::ThorArchive archive = open_with(c.store);
        const auto content = extract(archive);
        ASSERT_FALSE(content.has_value()) << c.label;
        EXPECT_EQ(error_chain(content.error()), c.chain) << c.label;
    }
}

TEST_F(ExtractEntry, FileThatShrankAfterOpeningIsTruncated) {
    grf::ThorArchive archive = open_with([](ThorFileSpec&) {});
    const grf::ThorEntry entry = *archive.get_entry("data\\e.bin");
    std::error_code error;
    // Leaves the file one byte short of the entry's end: with offset 100 and compressed size 50 it
    // would keep 149 bytes. The error_code overload reports a refusal without throwing, so the
    // test can skip.
    std::filesystem::resize_file(path_, entry.offset + entry.compressed_size - 1, error);
    if (error)
        GTEST_SKIP() << "the platform refuses to shorten a file that another handle holds open: " << error.message();
    const auto content = extract(archive);
    ASSERT_FALSE(content.has_value());
    EXPECT_EQ(error_chain(content.error()), std::vector<std::string>{"ARCHIVE_COMPRESSED_TRUNCATED"});
}

TEST_F(ExtractEntry, FailedSeekIsAnEntryReadWithTheSystemError) {
    grf::ThorArchive archive = open_with([](ThorFileSpec&) {});
    grf::ThorEntry entry = *archive.get_entry("data\\e.bin");
    // This is one more than the largest signed 64-bit offset.
    entry.offset = std::uint64_t{1} << 63;  // no file position can be that far
    const auto content = extract_entry(archive, entry, kRuleLimit);
    ASSERT_FALSE(content.has_value());
    const auto chain = error_chain(content.error());
    ASSERT_EQ(chain.size(), 3u);
    EXPECT_EQ(chain[0], "ARCHIVE_ENTRY_READ");
    // The middle link repeats the text of its cause after a prefix, yet the system code must be
    // counted once.
    EXPECT_EQ(chain[1], "io error: " + chain[2]);
    EXPECT_EQ(os_codes(content.error()).size(), 1u);
    // The archive still reads after the failure: every read seeks first.
    EXPECT_EQ(extract(archive), sample_content());
}

// Entries of different sizes, a damaged one among them, extracted one after another into the same
// buffers: each comes out exactly, with nothing left over from a larger or a failed one before it.
TEST(ExtractEntryIntoBuffers, EveryEntryComesOutExactlyWhateverCameBefore) {
    // The seed shifts the pattern so that leftovers can be told apart: seed 2 starts 2, 9, 16 and
    // seed 3 starts 3, 10, 17.
    const auto filled = [](std::size_t size, std::uint8_t seed) {
        Bytes content(size);
        for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<std::uint8_t>((i * 7 + seed) % 251);
        return content;
    };
    const Bytes large = filled(300000, 1), small = filled(10, 2), medium = filled(70000, 3);
    Bytes damaged_stream = grf::deflate_zlib(medium);
    // The flip hits the middle and leaves the header intact, so the failure comes after inflation
    // has begun. The length is unchanged and still fits the sizes taken from the medium content.
    damaged_stream[damaged_stream.size() / 2] ^= 0xff;
    ThorFileSpec damaged = grf::test::thor_file("data\\damaged.bin", medium);
    damaged.stream = damaged_stream;
    grf::test::ThorArchiveSpec description;
    description.files = {grf::test::thor_file("data\\large.bin", large), grf::test::thor_file("data\\small.bin", small),
                         grf::test::thor_file("data\\empty.bin", {}), grf::test::thor_file("data\\medium.bin", medium),
                         damaged};
    grf::test::ScratchFolder folder;
    grf::test::write_thor(folder / "patch.thor", description);
    auto archive = grf::ThorArchive::open(folder / "patch.thor");
    ASSERT_TRUE(archive.has_value()) << archive.error().text();

    struct Step {
        const char* name;
        std::optional<Bytes> content;  // nothing: the extraction fails
    };
    // An empty Bytes means success with no content, while {} means failure. The order puts small
    // after large and after damaged, and medium after damaged, where stale bytes or state would
    // show.
    const Step steps[] = {{"data\\large.bin", large}, {"data\\small.bin", small},  {"data\\empty.bin", Bytes{}},
                          {"data\\large.bin", large}, {"data\\damaged.bin", {}},   {"data\\small.bin", small},
                          {"data\\damaged.bin", {}},  {"data\\medium.bin", medium}};
    ExtractionBuffers buffers;
    for (const Step& step : steps) {
        const auto content = extract_entry(*archive, *archive->get_entry(step.name), kRuleLimit, buffers);
        ASSERT_EQ(content.has_value(), step.content.has_value()) << step.name;
        if (step.content) {
            // Compared before the next turn hands the same buffers to another extraction.
            EXPECT_EQ(Bytes(content->begin(), content->end()), *step.content) << step.name;
        }
    }
}

}  // namespace
}  // namespace tarvo::test
