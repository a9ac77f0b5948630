/*
 * Checks that try_lock_last_byte lets one open file at a time hold the lock and leaves the content
 * as it was. Both tests work in a new client folder; the lock goes with the open file, so closing
 * that file frees it for the next holder.
 */
#include "platform/file_lock.h"

#include <gtest/gtest.h>

#include "support/client_folder.h"

namespace tarvo::test {

using namespace platform;

namespace {

TEST(TryLockLastByte, ASecondHolderOfTheSameFileIsRefusedUntilTheFirstCloses) {
    test::ClientFolder folder(test::ClientFolder::Contents::empty);
    const std::filesystem::path path = folder.path("repair.lock");
    auto first = File::open_or_create(path);
    // Both opens happen in one process, so the lock must tell open files apart; a lock owned by
    // the process would let the second through.
    auto second = File::open_or_create(path);
    ASSERT_TRUE(first.has_value() && second.has_value());

    ASSERT_TRUE(try_lock_last_byte(*first).has_value());
    const auto refused = try_lock_last_byte(*second);
    ASSERT_FALSE(refused.has_value()) << "two open files of one lock file both hold its lock";
    EXPECT_FALSE(os_error_message(refused.error().code).empty());

    first->close();
    EXPECT_TRUE(try_lock_last_byte(*second).has_value());
}

TEST(TryLockLastByte, LeavesTheContentAloneAndLocksAFileWithContent) {
    test::ClientFolder folder(test::ClientFolder::Contents::empty);
    folder.write("launcher.lock", "pid 4242");
    auto file = File::open_or_create(folder.path("launcher.lock"));
    ASSERT_TRUE(file.has_value());
    ASSERT_TRUE(try_lock_last_byte(*file).has_value());
    // Other programs read the file's content while the lock is held: the locked byte lies beyond it.
    EXPECT_EQ(folder.read("launcher.lock"), "pid 4242");
    const auto size = file->size();
    ASSERT_TRUE(size.has_value());
    // The 8 bytes are "pid 4242": locking a byte beyond the end must not make the file longer.
    EXPECT_EQ(*size, 8u);
}

}  // namespace
}  // namespace tarvo::test
