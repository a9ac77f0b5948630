// A patch archive written from a list of changes must open with the reader as exactly those
// entries, carry an integrity list of their CRC-32s, come out byte for byte the same for the same
// changes whatever their order and the number of workers, and refuse what it cannot store before
// it writes anything.

#include "grf/builder/thor_writer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "grf/reader/thor_archive.h"
#include "support/archives/scratch_folder.h"

namespace grf::test {
namespace {

namespace fs = std::filesystem;

// The divisor is drawn again for each byte from 8 to 71, so the runs of the letters a to d are
// ragged but still compress well. With i = 100 and a divisor of 10 the letter is 'a' + 10 % 4, a
// 'c'. The same length and seed give the same bytes on every run, because the output of
// std::mt19937 is fixed by the standard.
std::string text(std::size_t length, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(length, '\0');
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>('a' + (i / (8 + random() % 64)) % 4);
    return bytes;
}

std::string read_all(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), {});
}

std::string as_text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Calling crc32 with Z_NULL returns zlib's starting value, which the second call carries on from.
// Empty content therefore gives 0 and is listed as 0x00000000.
std::uint32_t crc_of(const std::string& content) {
    return static_cast<std::uint32_t>(
        crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size())));
}

// Sources and output archives live in one scratch folder per test, so a patch can refer to its
// sources by path until the test ends.
class ThorWriterTest : public ::testing::Test {
protected:
    fs::path source(const std::string& content) {
        // The counter gives each call a file of its own, so two changes never share a source by
        // accident, even with equal content.
        const fs::path path = scratch_ / ("source-" + std::to_string(sources_++));
        // The stream is a temporary that is destroyed at the end of the statement, so the content
        // is flushed and the file closed before the writer opens it.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    // An empty file for the archive, as its caller creates it.
    fs::path empty_output(const std::string& name) {
        const fs::path path = scratch_ / name;
        // The braces create a temporary that opens and closes the file at once; with parentheses
        // the statement would declare a variable named path instead. An existing file of that name
        // is cut to length 0.
        std::ofstream{path};
        return path;
    }

    ScratchFolder scratch_;
    int sources_ = 0;
};

TEST_F(ThorWriterTest, TheArchiveOpensAsTheChangesWithTheirIntegrityList) {
    // Names as text: "caf\u00e9" is stored as the one byte 0xE9, "\u20ac" (euro sign) as 0x80.
    const std::map<std::string, std::string> contents = {
        {"a.txt", "alpha"},
        {"data\\texture\\caf\xC3\xA9.bmp", text(300000, 1)},
        {"data\\vazio.txt", ""},
        {"pre\xE2\x82\xAC\x6F.txt", "euro"},
    };
    ThorPatch patch{true, "data.grf", {}};
    // The map hands out the names in byte order, and the integrity rows further down rely on the
    // same iteration order.
    for (const auto& [name, content] : contents) patch.changes.push_back({name, source(content)});
    patch.changes.push_back({"data\\old.txt", std::nullopt});
    const fs::path output = empty_output("p.thor");
    ASSERT_TRUE(write_thor_archive(output, patch, 2));

    auto archive = ThorArchive::open(output);
    ASSERT_TRUE(archive) << archive.error().text();
    EXPECT_EQ(archive->mode(), ThorMode::Table);
    EXPECT_TRUE(archive->use_grf_merging());
    EXPECT_EQ(archive->target_grf(), "data.grf");
    // Two more than the contents: the removal of old.txt and the integrity list, which the writer
    // adds itself. That makes 4 + 2 = 6.
    EXPECT_EQ(archive->entries().size(), contents.size() + 2);
    for (const auto& [name, content] : contents) {
        SCOPED_TRACE(name);
        auto read = archive->read_entry(name);
        ASSERT_TRUE(read) << read.error().text();
        EXPECT_EQ(as_text(*read), content);
    }
    ASSERT_NE(archive->get_entry("data\\old.txt"), nullptr);
    EXPECT_TRUE(archive->get_entry("data\\old.txt")->is_removed);

    // Rows in the order of the stored names (0x80 sorts after every ASCII letter), removals left out.
    std::string rows;
    for (const auto& [name, content] : contents) {
        // A value takes 3 + 8 + 2 = 13 characters and the terminating zero, so 16 bytes are
        // enough.
        char value[16];
        std::snprintf(value, sizeof value, "=0x%08x\r\n", static_cast<unsigned>(crc_of(content)));
        rows += name + value;
    }
    // The rows are built with UTF-8 names, while the list holds the names as stored. Each
    // multi-byte sequence occurs once in the rows, so replacing its first occurrence is enough:
    // two bytes become 0xE9 and three become 0x80. The CRCs are not touched.
    const std::string stored_rows = [&] {
        std::string stored = rows;
        for (const auto& [utf8, byte] : {std::pair{"\xC3\xA9", "\xE9"}, std::pair{"\xE2\x82\xAC", "\x80"}})
            stored.replace(stored.find(utf8), std::string_view(utf8).size(), byte);
        return stored;
    }();
    auto list = archive->read_entry("data.integrity");
    ASSERT_TRUE(list);
    EXPECT_EQ(as_text(*list), stored_rows);
}

TEST_F(ThorWriterTest, TheSameChangesGiveTheSameBytesWhateverTheirOrderAndTheWorkers) {
    ThorPatch patch{false, "", {}};
    // The sizes grow from 20000 to 107109 bytes, so the changes take unequal work and several
    // workers may finish them in another order than they were given.
    for (int i = 0; i < 12; ++i)
        patch.changes.push_back({"data\\f" + std::to_string(i) + ".txt", source(text(20000 + 7919 * i, i))});
    patch.changes.push_back({"gone.txt", std::nullopt});
    const fs::path first = empty_output("first.thor");
    ASSERT_TRUE(write_thor_archive(first, patch, 1));

    // Only the order of the list and the number of workers change; both runs read the same source
    // files.
    std::ranges::reverse(patch.changes);
    const fs::path second = empty_output("second.thor");
    ASSERT_TRUE(write_thor_archive(second, patch, 4));
    EXPECT_EQ(read_all(first), read_all(second));
    // Equal bytes alone could also come from two equally broken archives, so one of them is opened
    // as well.
    EXPECT_TRUE(ThorArchive::open(first));
}

TEST_F(ThorWriterTest, WhatCannotBeStoredIsRefusedBeforeAnythingIsWritten) {
    const fs::path content = source("x");
    struct Case {
        std::string what;
        ThorPatch patch;
        // Index into the patch's changes of the one that is blamed, or empty when the fault lies
        // in the patch itself, as with the target name.
        std::optional<std::size_t> change;
        std::string text;
    };
    const std::string refused = "failed to serialize data: ";
    // Each patch has a single fault. Where a good change comes first, the index shows that the
    // faulty one is named: 1 for the unencodable name, and 2 for the duplicate, where the later of
    // the two is blamed although it is a removal. The line feed case is a removal too, so names
    // are checked even when they get no integrity row. The long target is 252 + 4 = 256 bytes.
    const std::vector<Case> cases = {
        {"a character Windows-1252 has no byte for",
         {false, "", {{"ok.txt", content}, {"\xE4\xB8\xAD.txt", content}}},
         1,
         refused + "Entry name has no Windows-1252 form"},
        {"text that is not UTF-8",
         {false, "", {{"\xE9.txt", content}}},
         0,
         refused + "Entry name has no Windows-1252 form"},
        {"an empty name", {false, "", {{"", content}}}, 0, refused + "Entry name length out of range"},
        {"a name of 256 bytes",
         {false, "", {{std::string(256, 'a'), content}}},
         0,
         refused + "Entry name length out of range"},
        {"a name with \"=\"",
         {false, "", {{"a=b.txt", content}}},
         0,
         refused + "Entry name cannot be listed in the integrity list"},
        {"a name with a line feed",
         {false, "", {{"a\nb.txt", std::nullopt}}},
         0,
         refused + "Entry name cannot be listed in the integrity list"},
        {"the integrity list's name",
         {false, "", {{"data.integrity", content}}},
         0,
         refused + "Entry name is the integrity list's own"},
        {"the same name twice",
         {false, "", {{"a.txt", content}, {"b.txt", content}, {"a.txt", std::nullopt}}},
         2,
         refused + "Duplicate entry name"},
        {"a target of 256 bytes",
         {true, std::string(252, 'g') + ".grf", {{"a.txt", content}}},
         std::nullopt,
         refused + "Target GRF name cannot be stored"},
    };
    for (const Case& refusal : cases) {
        SCOPED_TRACE(refusal.what);
        // Creates the file again at length 0 for each case, so the size check at the end of the
        // loop speaks for this case alone.
        const fs::path output = empty_output("refused.thor");
        const auto written = write_thor_archive(output, refusal.patch, 2);
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().change, refusal.change);
        EXPECT_EQ(written.error().error.text(), refusal.text);
        EXPECT_EQ(fs::file_size(output), 0u);
    }
}

TEST_F(ThorWriterTest, ASourceThatCannotBeOpenedNamesItsChange) {
    // Nothing creates "missing", so the patch itself is well formed and the failure comes from
    // opening the second source, index 1.
    const ThorPatch patch{false, "", {{"a.txt", source("a")}, {"b.txt", scratch_ / "missing"}}};
    const auto written = write_thor_archive(empty_output("p.thor"), patch, 2);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().change, 1u);
    EXPECT_EQ(written.error().error.kind(), GrfErrorKind::IoError);
}

}  // namespace
}  // namespace grf::test
