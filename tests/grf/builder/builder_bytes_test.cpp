// The bytes that finish() leaves in the file, read field by field with zlib alone and not through
// the archive reader: a mistake that the reader shared with the builder would pass every test
// that reads merged archives back, and fail any other reader of the format.

#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "grf/builder/grf_builder.h"
#include "support/archives/grf_writer.h"
#include "support/archives/scratch_folder.h"

namespace grf::test {
namespace {

std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t u32_at(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<std::uint8_t>(bytes.at(at + static_cast<std::size_t>(i)));
    return value;
}

// The content of a zlib stream that fills `stream` exactly, or nothing when the bytes are not one
// whole stream (trailing bytes, a stream cut short, a damaged one).
std::optional<std::string> inflate_whole(const std::string& stream, std::size_t expected_size) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return std::nullopt;
    std::string out(expected_size + 1, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int status = inflate(&z, Z_FINISH);
    const bool whole = status == Z_STREAM_END && z.avail_in == 0;
    out.resize(z.total_out);
    inflateEnd(&z);
    if (!whole) return std::nullopt;
    return out;
}

// The archive as stored: header numbers, the two table sizes and the records by raw name bytes.
struct StoredArchive {
    std::string header;
    std::uint32_t table_offset = 0;
    std::int64_t file_count = 0;
    std::uint32_t compressed_table_size = 0;
    std::uint32_t table_size = 0;
    std::map<std::string, GrfBuilderEntry> records;  // positions absolute
    std::size_t record_count = 0;
};

StoredArchive parse_stored(const std::string& file) {
    StoredArchive stored;
    stored.header = file.substr(0, 46);
    stored.table_offset = u32_at(file, 30);
    stored.file_count = std::int64_t{static_cast<std::int32_t>(u32_at(file, 38))} -
                        std::int64_t{static_cast<std::int32_t>(u32_at(file, 34))} - 7;
    const std::size_t table_at = std::size_t{stored.table_offset} + 46;
    stored.compressed_table_size = u32_at(file, table_at);
    stored.table_size = u32_at(file, table_at + 4);
    if (stored.table_size == 0) return stored;
    const auto table = inflate_whole(file.substr(table_at + 8, stored.compressed_table_size), stored.table_size);
    EXPECT_TRUE(table.has_value()) << "the table is not one whole zlib stream of its compressed size";
    if (!table) return stored;
    EXPECT_EQ(table->size(), stored.table_size);
    std::size_t at = 0;
    while (at < table->size()) {
        const std::size_t end = table->find('\0', at);
        if (end == std::string::npos || end + 18 > table->size()) {
            ADD_FAILURE() << "a record is cut short at table byte " << at;
            return stored;
        }
        const std::string name = table->substr(at, end - at);
        const GrfBuilderEntry record{.position = std::uint64_t{u32_at(*table, end + 14)} + 46,
                                     .real_size = u32_at(*table, end + 9),
                                     .compressed_size = u32_at(*table, end + 1),
                                     .aligned_size = u32_at(*table, end + 5),
                                     .flags = static_cast<std::uint8_t>((*table)[end + 13])};
        EXPECT_TRUE(stored.records.emplace(name, record).second) << "the name " << name << " is stored twice";
        ++stored.record_count;
        at = end + 18;
    }
    return stored;
}

class BuilderBytes : public ::testing::Test {
protected:
    std::filesystem::path path() const { return folder_ / "data.grf"; }

    void add(GrfBuilder& builder, std::string_view name, const std::string& content) {
        const auto added = builder.add_file(name, source_file(folder_ / "source", content));
        ASSERT_TRUE(added.has_value()) << added.error().text();
    }

    ScratchFolder folder_;
};

TEST_F(BuilderBytes, HeaderTableRecordsAndContentAreStoredAsTheFormatDescribes) {
    // "keep" has padding after its stream and flags of its own, which the builder must carry
    // over; "gone" leaves free space in the middle of the data, after a gap.
    const std::vector<GrfEntrySpec> entries = {
        {.name = "data\\keep.txt", .content = "kept as it is", .padding = 7, .flags = 0x03},
        {.name = "data\\gone.txt", .content = std::string(300, 'g'), .gap = 40},
        {.name = "data\\swap.txt", .content = "old content"},
    };
    const std::vector<std::uint64_t> positions = write_grf(path(), entries, {.version = 0x0000'0207});
    const std::string keep_stream = zlib_stream("kept as it is");
    const GrfBuilderEntry keep{.position = positions[0],
                               .real_size = 13,
                               .compressed_size = static_cast<std::uint32_t>(keep_stream.size()),
                               .aligned_size = static_cast<std::uint32_t>(keep_stream.size() + 7),
                               .flags = 0x03};

    // Names as the rest of the system holds them (UTF-8 text), and as they must be stored.
    const std::string new_name = "data\\novo-\u00E9\u20AC.txt";
    const std::string new_name_bytes = "data\\novo-\xE9\x80.txt";
    const std::string new_content(5000, 'n');
    {
        auto opened = GrfBuilder::open(path());
        ASSERT_TRUE(opened.has_value()) << opened.error().text();
        EXPECT_EQ(opened->remove_file("data\\gone.txt"), true);
        add(*opened, "data\\swap.txt", "new content, longer than the old one");
        add(*opened, new_name, new_content);
        add(*opened, "data\\empty.txt", "");
        const auto finished = opened->finish();
        ASSERT_TRUE(finished.has_value()) << finished.error().text();
    }

    const std::string file = file_bytes(path());
    const StoredArchive stored = parse_stored(file);
    std::string expected_header("Master of Magic\0\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E", 30);
    for (const std::uint32_t field : {stored.table_offset, 0u, 4u + 7u, 0x0207u})
        for (int shift = 0; shift < 32; shift += 8) expected_header.push_back(static_cast<char>(field >> shift));
    EXPECT_EQ(stored.header, expected_header);
    EXPECT_EQ(stored.file_count, 4);
    EXPECT_EQ(stored.record_count, 4u);

    // Every new entry: flags 0x01, one whole stream of its compressed size, no padding.
    const std::map<std::string, std::string> added = {{"data\\swap.txt", "new content, longer than the old one"},
                                                      {new_name_bytes, new_content},
                                                      {"data\\empty.txt", ""}};
    for (const auto& [name, content] : added) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(stored.records.contains(name));
        const GrfBuilderEntry& record = stored.records.at(name);
        EXPECT_EQ(record.flags, 0x01);
        EXPECT_EQ(record.real_size, content.size());
        EXPECT_EQ(record.aligned_size, record.compressed_size);
        ASSERT_LE(record.position + record.aligned_size, file.size());
        EXPECT_EQ(inflate_whole(file.substr(record.position, record.compressed_size), content.size()), content);
    }
    ASSERT_TRUE(stored.records.contains("data\\keep.txt"));
    EXPECT_EQ(stored.records.at("data\\keep.txt"), keep);
    EXPECT_FALSE(stored.records.contains("data\\gone.txt"));

    // Extents lie after the header, inside the file, apart from each other and from the table.
    struct Range {
        std::uint64_t start, end;
    };
    std::vector<Range> ranges = {{std::uint64_t{stored.table_offset} + 46,
                                  std::uint64_t{stored.table_offset} + 54 + stored.compressed_table_size}};
    for (const auto& [name, record] : stored.records)
        ranges.push_back({record.position, record.position + record.aligned_size});
    std::ranges::sort(ranges, {}, &Range::start);
    EXPECT_GE(ranges.front().start, 46u);
    EXPECT_LE(ranges.back().end, file.size());
    for (std::size_t i = 1; i < ranges.size(); ++i) EXPECT_LE(ranges[i - 1].end, ranges[i].start) << "overlap " << i;
}

// A zlib stream of an empty table beside a table size of 0 is no valid archive: an archive
// without entries stores two zero sizes and nothing else.
TEST_F(BuilderBytes, AnArchiveWithoutEntriesStoresTwoZeroTableSizes) {
    write_grf(path(), std::vector<GrfEntrySpec>{{.name = "only", .content = "x"}});
    {
        auto opened = GrfBuilder::open(path());
        ASSERT_TRUE(opened.has_value()) << opened.error().text();
        EXPECT_EQ(opened->remove_file("only"), true);
        ASSERT_TRUE(opened->finish().has_value());
    }
    const std::string file = file_bytes(path());
    const StoredArchive stored = parse_stored(file);
    EXPECT_EQ(stored.file_count, 0);
    EXPECT_EQ(stored.compressed_table_size, 0u);
    EXPECT_EQ(stored.table_size, 0u);
    EXPECT_LE(std::size_t{stored.table_offset} + 54, file.size());
}

}  // namespace
}  // namespace grf::test
