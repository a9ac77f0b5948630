/*
 * Exercises open file handles: how they are created, read, written, moved and closed, and the
 * helpers that read a whole file or copy the rest of one handle into another. Much of it turns on
 * the handle's position, which reads and writes advance and from which the copies start. read_all
 * drains a handle from that position, so it checks the content and also where the position stood.
 * folder.read goes by path instead and shows what reached the file.
 */
#include "platform/file.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "platform/file_errors.h"
#include "platform/file_system.h"
#include "support/client_folder.h"

namespace tarvo::test {

using namespace platform;

namespace {

// Reads from the current position until a count of zero marks the end of the file. A failed read
// records a test failure and returns what was gathered, so an error cannot keep the loop running.
std::string read_all(File& file) {
    std::string bytes;
    std::array<char, 5> buffer{};  // small, so that reads come in several pieces
    for (;;) {
        const auto count = file.read(std::as_writable_bytes(std::span(buffer)));
        EXPECT_TRUE(count);
        if (!count || *count == 0) return bytes;
        // The last piece may be shorter than the buffer, so only the counted bytes are taken.
        // "hello, world" arrives as 5, 5 and 2 bytes, then 0.
        bytes.append(buffer.data(), *count);
    }
}

class FileTest : public ::testing::Test {
protected:
    test::ClientFolder folder{test::ClientFolder::Contents::empty};
};

TEST_F(FileTest, CreateNewIsExclusive) {
    const auto path = folder.path("new.bin");
    auto created = File::create_new(path, true);
    ASSERT_TRUE(created);
    EXPECT_TRUE(created->is_open());
    // The first handle is still open here; the name alone is enough for the refusal.
    const auto again = File::create_new(path, false);
    ASSERT_FALSE(again);
    EXPECT_TRUE(is_already_exists(again.error()));
}

TEST_F(FileTest, WritesReadsSeeksAndFlushes) {
    auto file = File::create_new(folder.path("data.bin"), false);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write_all(std::string_view("hello, world")));
    ASSERT_TRUE(file->flush());
    EXPECT_EQ(file->size().value(), 12u);
    // The write left the position at 12, the end. Going back to 7 skips "hello, " and leaves
    // "world" to read.
    ASSERT_TRUE(file->seek(7));
    EXPECT_EQ(read_all(*file), "world");
    file->close();
    EXPECT_FALSE(file->is_open());

    auto reader = File::open_read(folder.path("data.bin"));
    ASSERT_TRUE(reader);
    EXPECT_EQ(read_all(*reader), "hello, world");
    EXPECT_FALSE(reader->write_all(std::string_view("x")));
}

TEST_F(FileTest, OpenOrCreateKeepsExistingContent) {
    folder.write("kept.txt", "kept");
    auto existing = File::open_or_create(folder.path("kept.txt"));
    ASSERT_TRUE(existing);
    EXPECT_EQ(read_all(*existing), "kept");
    auto created = File::open_or_create(folder.path("fresh.txt"));
    ASSERT_TRUE(created);
    EXPECT_EQ(created->size().value(), 0u);
    auto read_write = File::open_read_write(folder.path("kept.txt"));
    ASSERT_TRUE(read_write);
    // Opening for reading and writing keeps the content and starts at position 0, so two bytes
    // replace "ke" and "pt" stays.
    ASSERT_TRUE(read_write->write_all(std::string_view("KE")));
    read_write->close();
    EXPECT_EQ(folder.read("kept.txt"), "KEpt");
}

TEST_F(FileTest, MissingFilesAreNotFound) {
    const auto missing = File::open_read(folder.path("absent.bin"));
    ASSERT_FALSE(missing);
    EXPECT_TRUE(is_not_found(missing.error()));
    EXPECT_FALSE(File::open_read_write(folder.path("absent.bin")));
    // A missing parent folder counts as not found, just like a missing file.
    const auto below = File::open_read(folder.path("absent/below.bin"));
    ASSERT_FALSE(below);
    EXPECT_TRUE(is_not_found(below.error()));
}

TEST_F(FileTest, OpenFilesCanBeRenamedAndDeletedWhileOpen) {
    folder.write("open.bin", "content");
    folder.write("target.bin", "old");
    auto reader = File::open_read(folder.path("open.bin"));
    ASSERT_TRUE(reader);
    auto writer = File::create_new(folder.path("temp.bin"), true);
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->write_all(std::string_view("new")));
    // The writer is still open while its file takes the target's name. Windows allows this only if
    // the handle was opened with delete sharing.
    ASSERT_TRUE(rename_replace(folder.path("temp.bin"), folder.path("target.bin")));
    EXPECT_EQ(folder.read("target.bin"), "new");
    ASSERT_TRUE(rename_no_replace(folder.path("open.bin"), folder.path("moved.bin")));
    EXPECT_TRUE(delete_file(folder.path("moved.bin")));
    // The handle follows the file, not its name: the content stays readable after the rename to
    // "moved.bin" and the deletion.
    EXPECT_EQ(read_all(*reader), "content");
}

TEST_F(FileTest, MovedHandlesCloseOnce) {
    auto file = File::create_new(folder.path("moved.bin"), false);
    ASSERT_TRUE(file);
    File moved = std::move(*file);
    EXPECT_TRUE(moved.is_open());
    // The expected still holds a File after the move, but one that owns no handle, so just one
    // owner is left to close it.
    EXPECT_FALSE(file->is_open());
    File assigned;
    assigned = std::move(moved);
    // The write shows that the handle survived two changes of owner and was not closed on the way.
    EXPECT_TRUE(assigned.write_all(std::string_view("ok")));
}

TEST_F(FileTest, WholeFileReadsStopOneBytePastTheirLimit) {
    struct Case {
        const char* label;
        std::size_t size;
        std::uint64_t limit;
        bool fits;
    };
    // 65536 is the size of one read, so the cases around it cross read boundaries.
    const Case cases[] = {
        {"empty file, no room", 0, 0, true},
        {"one byte, no room", 1, 0, false},
        {"exactly the limit", 4096, 4096, true},
        {"one byte above", 4097, 4096, false},
        {"several reads, exactly the limit", 3 * 65536 + 7, 3 * 65536 + 7, true},
        {"several reads, one byte above", 3 * 65536 + 8, 3 * 65536 + 7, false},
        {"limit at a read boundary", 65536, 65536, true},
        {"one byte past a read boundary", 65537, 65536, false},
        {"far below", 10, std::numeric_limits<std::uint64_t>::max(), true},
    };
    // The last case uses the largest 64-bit limit. There limit + 1 would wrap to 0, so the
    // one-byte-past check must not turn a 10-byte file into a refusal.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string content(c.size, '\0');
        for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 26);
        folder.write("whole.bin", content);
        const auto read = read_whole_file_up_to(folder.path("whole.bin"), c.limit);
        ASSERT_TRUE(read);
        // A file above the limit is not an error: the call succeeds, but the result inside holds
        // no content. Only a failed call, as for the missing file below, gives an error.
        ASSERT_EQ(read->has_value(), c.fits);
        if (c.fits) {
            EXPECT_EQ(**read, content);
        }
        // The read without a limit returns the full content in each case, also where the limited
        // read refused it.
        EXPECT_EQ(read_whole_file(folder.path("whole.bin")).value(), content);
    }
    const auto missing = read_whole_file_up_to(folder.path("absent.bin"), 10);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(is_not_found(missing.error()));
}

// Both ways of copying, each from a source read part-way into a target that already holds a
// head: the target gets the head and exactly the rest of the source, over several copy pieces
// too, and both positions stand after the copied bytes.
TEST_F(FileTest, CopiesTheRestOfTheSourceAfterTheTargetsHead) {
    using Copy = std::expected<void, OsError> (*)(File&, File&);
    // Both functions have the same signature, so each case runs through both, and the label in the
    // trace tells which one failed.
    const std::pair<const char*, Copy> copies[] = {{"kernel where it can", &copy_remaining_content},
                                                   {"through the program", &copy_remaining_content_through_program}};
    struct Case {
        const char* label;
        std::size_t size;
        std::size_t already_read;
    };
    // In the last case the file has 393,227 bytes, of which 70,000 are read beforehand, so 323,227
    // remain to be copied.
    const Case cases[] = {
        {"empty source", 0, 0},
        {"source already at its end", 100, 100},
        {"small, from the start", 100, 0},
        {"several pieces, from the middle", 3 * 131072 + 11, 70000},
    };
    for (const auto& [copy_label, copy] : copies) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(copy_label) + ", " + c.label);
            std::string content(c.size, '\0');
            for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 131 % 251);
            folder.write("source.bin", content);
            auto source = File::open_read(folder.path("source.bin"));
            ASSERT_TRUE(source);
            std::string skipped(c.already_read, '\0');
            if (c.already_read > 0) {
                // The buffer has exactly the size to skip, and this single read must fill it, or
                // the copy would start at the wrong place.
                ASSERT_EQ(source->read(std::as_writable_bytes(std::span(skipped))), c.already_read);
            }
            auto target = File::create_new(folder.path("target.bin"), false);
            ASSERT_TRUE(target);
            // This puts the target's position at 5, so a copy that wrote from the start of the
            // file would overwrite the head.
            ASSERT_TRUE(target->write_all(std::string_view("head:")));

            ASSERT_TRUE(copy(*source, *target));
            // Written through the same handle, ":tail" lands directly after the copied bytes only
            // if the copy moved the target's position along.
            ASSERT_TRUE(target->write_all(std::string_view(":tail")));
            // Nothing left to read means the source's position stands at its end.
            EXPECT_EQ(read_all(*source), "");
            target->close();
            EXPECT_EQ(folder.read("target.bin"), "head:" + content.substr(c.already_read) + ":tail");
            // create_new refuses an existing file, so the target must go before the next case can
            // create it again.
            ASSERT_TRUE(delete_file(folder.path("target.bin")));
        }
    }
}

TEST_F(FileTest, CopyFromAFileOpenOnlyForReadingIntoItFails) {
    folder.write("source.bin", "content");
    auto source = File::open_read(folder.path("source.bin"));
    // Both handles are on the same file and neither may write. The copy must report that and leave
    // the content as it was.
    auto target = File::open_read(folder.path("source.bin"));
    ASSERT_TRUE(source && target);
    EXPECT_FALSE(copy_remaining_content(*source, *target));
    EXPECT_EQ(folder.read("source.bin"), "content");
}

}  // namespace
}  // namespace tarvo::test
