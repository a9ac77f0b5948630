// The kept serial in a real working folder: none before the first release, the last one kept
// after, and a damaged copy is a failure, never a fresh start.
#include <gtest/gtest.h>

#include "release/kept_serial.h"
#include "support/client_folder.h"

namespace tarvo {
namespace {

// The serial read, or a text that says why there is none.
std::string kept(const std::filesystem::path& repair_dir) {
    const auto read = read_kept_serial(repair_dir);
    if (!read) return full_text(read.error());
    return *read ? std::to_string(**read) : "none";
}

TEST(KeptSerial, NoneUntilOneIsKeptThenTheLastOne) {
    const test::ClientFolder folder(test::ClientFolder::Contents::empty);
    EXPECT_EQ(kept(folder.root()), "none");
    ASSERT_TRUE(keep_serial(folder.root(), 3));
    EXPECT_EQ(folder.read("release-serial.txt"), "serial 3\n");
    EXPECT_EQ(kept(folder.root()), "3");
    ASSERT_TRUE(keep_serial(folder.root(), 9223372036854775807));
    EXPECT_EQ(kept(folder.root()), "9223372036854775807");
}

TEST(KeptSerial, ADamagedCopyIsAFailure) {
    const std::string damaged[] = {"",
                                   "serial 3",
                                   "serial 3\n\n",
                                   "serial 0\n",
                                   "serial 03\n",
                                   "serial -3\n",
                                   "serial 3\r\n",
                                   "3\n",
                                   std::string(65, '9'),
                                   "serial 9223372036854775808\n"};
    for (const std::string& content : damaged) {
        SCOPED_TRACE(content);
        const test::ClientFolder folder(test::ClientFolder::Contents::empty);
        folder.write("release-serial.txt", content);
        const auto read = read_kept_serial(folder.root());
        ASSERT_FALSE(read);
        EXPECT_TRUE(
            full_text(read.error()).starts_with("RELEASE_SERIAL_DAMAGED: serial guardado em .tarvo-repair estragado: "))
            << full_text(read.error());
    }
    // A folder where the file should be cannot be read as one.
    const test::ClientFolder folder(test::ClientFolder::Contents::empty);
    folder.make_folder("release-serial.txt");
    const auto read = read_kept_serial(folder.root());
    ASSERT_FALSE(read);
    EXPECT_EQ(outer_code(read.error()), FailureCode::ReleaseSerialDamaged);
}

TEST(KeptSerial, AFailedWriteKeepsTheOldSerial) {
    const test::ClientFolder folder(test::ClientFolder::Contents::empty);
    ASSERT_TRUE(keep_serial(folder.root(), 4));
    // A file where the working folder should be: nothing can be written below it.
    const auto refused = keep_serial(folder.path("release-serial.txt"), 5);
    ASSERT_FALSE(refused);
    EXPECT_EQ(outer_code(refused.error()), FailureCode::ReleaseSerialSave);
    EXPECT_EQ(kept(folder.root()), "4");
}

}  // namespace
}  // namespace tarvo
