/*
 * Copies the rest of a file in shared memory into the test folder through two open handles and
 * compares the result, for the case where the two places are different file systems.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/file.h"
#include "support/client_folder.h"

namespace tarvo::test {

using namespace platform;

namespace {

// The kernel refuses to copy between two file systems (EXDEV); the copy carries on through the
// program from where the positions stand.
TEST(PosixKernelCopy, CopiesAcrossFileSystemsThroughTheProgram) {
    const std::filesystem::path memory_folder = "/dev/shm";
    test::ClientFolder folder{test::ClientFolder::Contents::empty};
    ASSERT_NE(std::filesystem::status(memory_folder).type(), std::filesystem::file_type::not_found);
    // The scratch folder's own name becomes part of the file name, which keeps runs with different
    // folders apart.
    const std::filesystem::path source_path = memory_folder / ("tarvo-copy-" + folder.root().filename().string());
    std::string content(400'000, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 % 253);
    // The unnamed stream closes at the end of this statement, so all bytes are written before the
    // file is opened for reading.
    std::ofstream(source_path, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));

    auto source = File::open_read(source_path);
    auto target = File::create_new(folder.path("target.bin"), false);
    ASSERT_TRUE(source && target);
    std::string skipped(1000, '\0');
    ASSERT_EQ(source->read(std::as_writable_bytes(std::span(skipped))), skipped.size());
    const auto copied = copy_remaining_content(*source, *target);
    // This comes before the assertion, because a failing ASSERT leaves the test at once and the
    // file lies outside the scratch folder.
    std::filesystem::remove(source_path);
    ASSERT_TRUE(copied) << "os error " << copied.error().code;
    target->close();
    EXPECT_EQ(folder.read("target.bin"), content.substr(1000));
}

}  // namespace
}  // namespace tarvo::test
