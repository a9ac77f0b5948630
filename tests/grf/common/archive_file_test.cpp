// The archive library's own file calls name the call and the archive when the system refuses them,
// by the names the tool's file layer gives the same calls.
#include "grf/common/archive_file.h"

#include <gtest/gtest.h>

#include "support/archives/scratch_folder.h"
#include "support/archives/thor_writer.h"

namespace grf::test {
namespace {

TEST(ArchiveFile, ARefusedCallNamesItselfAndTheArchive) {
    const ScratchFolder scratch;
    const std::filesystem::path missing = scratch / "missing.grf";
    const struct {
        const char* operation;
        GrfResult<ArchiveFile> opened;
    } cases[] = {{"open_read", ArchiveFile::open_for_reading(missing)},
                 {"open_read_write", ArchiveFile::open_for_update(missing)}};
    for (const auto& c : cases) {
        ASSERT_FALSE(c.opened.has_value()) << c.operation;
        const auto& cause = c.opened.error().cause();
        ASSERT_TRUE(cause.has_value()) << c.operation;
        EXPECT_TRUE(cause->os_code.has_value());
        EXPECT_EQ(cause->operation, c.operation);
        EXPECT_EQ(cause->path, missing);
    }

    write_bytes(scratch / "present.grf", bytes_of("abc"));
    auto reading = ArchiveFile::open_for_reading(scratch / "present.grf");
    ASSERT_TRUE(reading.has_value());
    const std::uint8_t byte = 1;
    const GrfStatus written = reading->write_all(std::span(&byte, 1));
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().cause()->operation, "write");
    EXPECT_EQ(written.error().cause()->path, scratch / "present.grf");
}

}  // namespace
}  // namespace grf::test
