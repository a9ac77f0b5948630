#include "file_safety/file_hash.h"

#include <gtest/gtest.h>

#include "platform/file.h"
#include "platform/file_errors.h"
#include "platform/sha256.h"
#include "platform/text.h"
#include "support/client_folder.h"

namespace tarvo::test {
namespace {

// Bytes that differ from one position to the next, and from "B" at the first.
std::string patterned_bytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7919) >> 3);
    return bytes;
}

class FileHash : public ::testing::Test {
protected:
    test::ClientFolder folder{test::ClientFolder::Contents::empty};
};

TEST_F(FileHash, KnownDigests) {
    folder.write("empty", "");
    folder.write("abc", "abc");
    EXPECT_EQ(sha256_file(folder.path("empty")).value(),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_file(folder.path("abc")).value(),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST_F(FileHash, FilesLargerThanTheBufferAreHashedWhole) {
    for (const std::size_t size : {kHashBufferSize, kHashBufferSize + 1, 2 * kHashBufferSize + 5}) {
        const std::string bytes = patterned_bytes(size);
        folder.write("big", bytes);
        EXPECT_EQ(sha256_file(folder.path("big")).value(), platform::sha256_hex(bytes)) << size;
    }
}

TEST_F(FileHash, AFileOpenElsewhereForWritingIsStillRead) {
    folder.write("busy", "content");
    auto writer = platform::File::open_read_write(folder.path("busy"));
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->write_all(std::string_view("CONTENT")));
    EXPECT_EQ(sha256_file(folder.path("busy")).value(), platform::sha256_hex(std::string_view("CONTENT")));
}

// A file just written is read back through the handle that wrote it, from its start, whatever the
// position, and a large one on a second thread while its flush runs: it is proven only when it
// holds exactly the bytes whose digest is expected.
TEST_F(FileHash, AWrittenFileIsProvenOnlyWhenItHoldsTheExpectedBytes) {
    for (const std::uint64_t size : {std::uint64_t{17}, kHashBesideMinimum + 1}) {
        const std::string bytes = patterned_bytes(size);
        const std::string expected = platform::sha256_hex(bytes);
        folder.write("written", "");
        auto file = platform::File::open_read_write(folder.path("written"));
        ASSERT_TRUE(file);
        ASSERT_TRUE(file->write_all(bytes));
        auto read_back = start_sha256_open_file(*file);
        EXPECT_TRUE(file->flush()) << size;
        EXPECT_TRUE(prove_written(std::move(read_back), expected)) << size;

        // Another byte on disk than was handed over.
        ASSERT_TRUE(file->seek(0));
        ASSERT_TRUE(file->write_all(std::string_view("B")));
        read_back = start_sha256_open_file(*file);
        EXPECT_TRUE(file->flush()) << size;
        const auto proven = prove_written(std::move(read_back), expected);
        ASSERT_FALSE(proven) << size;
        EXPECT_EQ(full_text(proven.error()), "conteudo relido difere do gravado");
    }
}

// Hashed in progress, small files on the caller's thread and large ones on a second, while the
// file is flushed through a handle of the writer's: the digest is the one sha256_file gives.
TEST_F(FileHash, AFileHashedInProgressGivesItsWholeDigest) {
    for (const std::uint64_t size : {std::uint64_t{0}, std::uint64_t{5}, kHashBesideMinimum + 1}) {
        const std::string bytes = patterned_bytes(size);
        folder.write("flushed", bytes);
        auto writer = platform::File::open_read_write(folder.path("flushed"));
        ASSERT_TRUE(writer);
        auto digest = start_sha256_file(folder.path("flushed"));
        ASSERT_TRUE(digest) << size;
        EXPECT_TRUE(writer->flush()) << size;
        EXPECT_EQ(std::move(*digest).finish().value(), platform::sha256_hex(bytes)) << size;
    }
}

TEST_F(FileHash, AMissingFileFailsToOpen) {
    const auto digest = sha256_file(folder.path("absent"));
    ASSERT_FALSE(digest);
    EXPECT_EQ(outer_text(digest.error()), "HASH_OPEN: " + platform::path_to_text(folder.path("absent")));
    ASSERT_EQ(os_codes(digest.error()).size(), 1u);
    EXPECT_TRUE(platform::is_not_found(platform::OsError{os_codes(digest.error())[0]}));
    const auto started = start_sha256_file(folder.path("absent"));
    ASSERT_FALSE(started);
    EXPECT_EQ(full_text(started.error()), full_text(digest.error()));
}

}  // namespace
}  // namespace tarvo::test
