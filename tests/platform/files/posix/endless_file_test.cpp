#include <gtest/gtest.h>

#include "platform/file.h"

namespace tarvo::test {

using namespace platform;

namespace {

// A file that never ends stands for one that keeps growing while it is read: the limited read must
// still end, refusing it, instead of reading on.
TEST(EndlessFile, LimitedReadRefusesItInsteadOfReadingOn) {
    const auto read = read_whole_file_up_to("/dev/zero", 100000);
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->has_value());
}

}  // namespace
}  // namespace tarvo::test
