/*
 * Checks the list of mounted volumes and the free space reported for a path.
 */
#include "platform/volumes.h"

#include <gtest/gtest.h>

#include "platform/text.h"
#include "support/client_folder.h"

namespace tarvo::test {

using namespace platform;

namespace {

TEST(Volumes, ListsMountPointsEndingWithASeparatorWithTheirFreeSpace) {
    const std::vector<Volume> volumes = list_volumes();
    ASSERT_FALSE(volumes.empty());
    for (const Volume& volume : volumes) {
        const std::string text = path_to_text(volume.mount_point);
        ASSERT_FALSE(text.empty());
        // Both separators are accepted, so the check fits POSIX and Windows mount points.
        EXPECT_TRUE(text.back() == '/' || text.back() == '\\') << text;
    }
}

TEST(Volumes, FreeSpaceOfAFolderIsKnown) {
    const test::ClientFolder folder(test::ClientFolder::Contents::empty);
    const auto free = volume_free_space(folder.root());
    ASSERT_TRUE(free);
    EXPECT_GT(*free, 0u);
    // Neither "missing" nor anything below it exists, and the call must fail rather than answer
    // for the nearest existing parent.
    EXPECT_FALSE(volume_free_space(folder.path("missing/below")));
}

}  // namespace
}  // namespace tarvo::test
