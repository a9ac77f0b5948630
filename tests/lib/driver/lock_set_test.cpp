/*
 * Checks that acquire_locks takes all three lock files of a game folder or none, and that the
 * locks last as long as the returned LockSet. Tests probe a lock by trying to take it through a
 * second handle in the same process, so they count on two handles of one process excluding each
 * other. Failures are told apart by their outer text: busy, not openable, or a link.
 */
#include "driver/lock_set.h"

#include <gtest/gtest.h>

#include <system_error>

#include "platform/file_lock.h"
#include "support/client_folder.h"

namespace tarvo::test {
namespace {

constexpr const char* kLockNames[] = {"Autopatch Tarvo.lock", "TARVO RPG.lock", ".tarvo-repair/repair.lock"};

// Whether a second holder could take the lock of the file right now (and lets it go again).
bool lock_is_free(const ClientFolder& folder, std::string_view name) {
    auto file = platform::File::open_or_create(folder.path(name));
    return file && platform::try_lock_last_byte(*file).has_value();
}

class LockSetTest : public ::testing::Test {
protected:
    // The third lock file lies in this folder, which must exist before the file can be created.
    void SetUp() override { folder.make_folder(".tarvo-repair"); }
    ClientFolder folder;
};

TEST_F(LockSetTest, CreatesMissingLockFilesHoldsThemAndLeavesThemBehind) {
    {
        // The inner block sets the lifetime of the locks: the checks after it run once the LockSet
        // is destroyed.
        Result<LockSet> locks = acquire_locks(folder.root());
        ASSERT_TRUE(locks.has_value()) << full_text(locks.error());
        EXPECT_EQ(locks->size(), 3u);
        for (const char* name : kLockNames) {
            EXPECT_TRUE(folder.exists(name)) << name;
            EXPECT_FALSE(lock_is_free(folder, name)) << name << " is not held";
        }
    }
    for (const char* name : kLockNames) {
        EXPECT_TRUE(folder.exists(name)) << name << " was deleted";
        EXPECT_TRUE(lock_is_free(folder, name)) << name << " is still held";
    }
}

// `first` must stay alive while the second call runs, or its locks would be free again.
TEST_F(LockSetTest, ASecondInstanceIsRefusedAtTheFirstBusyLock) {
    Result<LockSet> first = acquire_locks(folder.root());
    ASSERT_TRUE(first.has_value());
    const Result<LockSet> second = acquire_locks(folder.root());
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(outer_text(second.error()), "LOCK_BUSY: Autopatch Tarvo.lock; feche o outro atualizador");
    EXPECT_EQ(os_codes(second.error()).size(), 1u) << "the reason lies beneath";
}

TEST_F(LockSetTest, ABusyLaterLockReleasesTheLocksAlreadyTaken) {
    // The last of the three names is held, so the call gets the other two before it fails.
    // `holder` must outlive the call, as its lock goes with it.
    auto holder = platform::File::open_or_create(folder.path(".tarvo-repair/repair.lock"));
    ASSERT_TRUE(holder && platform::try_lock_last_byte(*holder));

    const Result<LockSet> locks = acquire_locks(folder.root());
    ASSERT_FALSE(locks.has_value());
    EXPECT_EQ(outer_text(locks.error()), "LOCK_BUSY: .tarvo-repair/repair.lock; feche o outro atualizador");
    EXPECT_TRUE(lock_is_free(folder, "Autopatch Tarvo.lock"));
    EXPECT_TRUE(lock_is_free(folder, "TARVO RPG.lock"));
}

TEST_F(LockSetTest, ALockFileThatCannotBeOpenedIsLockOpen) {
    // A folder under the lock's name cannot be opened as a file, which gives an error other than
    // the busy one.
    folder.make_folder("TARVO RPG.lock");
    const Result<LockSet> locks = acquire_locks(folder.root());
    ASSERT_FALSE(locks.has_value());
    EXPECT_EQ(outer_text(locks.error()), "LOCK_OPEN: TARVO RPG.lock");
    EXPECT_EQ(os_codes(locks.error()).size(), 1u);
    EXPECT_TRUE(lock_is_free(folder, "Autopatch Tarvo.lock"));
}

TEST_F(LockSetTest, ALockFileThatIsALinkIsRefused) {
    folder.write("elsewhere.txt", "x");
    std::error_code error;
    std::filesystem::create_symlink(folder.path("elsewhere.txt"), folder.path("TARVO RPG.lock"), error);
    // Creating links can need a privilege, as on Windows; the test is then skipped, not failed.
    if (error) GTEST_SKIP() << "symbolic links cannot be created here: " << error.message();
    const Result<LockSet> locks = acquire_locks(folder.root());
    ASSERT_FALSE(locks.has_value());
    EXPECT_EQ(outer_text(locks.error()), "PATH_LINK");
    // The link's target must keep its content, so refusing has to happen without writing through
    // the link.
    EXPECT_EQ(folder.read("elsewhere.txt"), "x");
}

}  // namespace
}  // namespace tarvo::test
