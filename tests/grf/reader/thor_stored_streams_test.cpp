// The THOR test writer's stored streams: archives whose entries and table are zlib streams of
// stored blocks open and read exactly like deflated ones, across the 65,535-byte block limit.

#include <gtest/gtest.h>

#include "grf/reader/thor_archive.h"
#include "support/archives/scratch_folder.h"
#include "support/archives/thor_writer.h"

namespace grf::test {
namespace {

Bytes counting_bytes(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return bytes;
}

TEST(ThorStoredStreams, ReadBackExactlyAcrossBlockLimits) {
    test::ScratchFolder folder;
    for (const std::size_t size :
         {std::size_t{0}, std::size_t{5}, std::size_t{65535}, std::size_t{65536}, std::size_t{140000}}) {
        test::ThorArchiveSpec description;
        description.streams = test::ThorStreams::stored;
        description.files = {test::thor_file("e", counting_bytes(size)), test::thor_removal("gone")};
        const auto path = folder / "stored.thor";
        test::write_thor(path, description);

        auto archive = ThorArchive::open(path);
        ASSERT_TRUE(archive.has_value()) << size << ": " << archive.error().text();
        const ThorEntry* entry = archive->get_entry("e");
        ASSERT_NE(entry, nullptr) << size;
        // Two header bytes, five bytes per block, four checksum bytes: nothing was compressed.
        const std::size_t blocks = size == 0 ? 1 : (size + 65534) / 65535;
        EXPECT_EQ(entry->compressed_size, 2 + 5 * blocks + size + 4) << size;
        EXPECT_EQ(archive->read_entry("e"), counting_bytes(size)) << size;
        EXPECT_NE(archive->get_entry("gone"), nullptr) << size;
    }
}

}  // namespace
}  // namespace grf::test
