// A secret's file is created for its owner alone, from the first moment, and never over another.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "platform/file_errors.h"
#include "platform/owner_only_file.h"
#include "support/client_folder.h"

namespace tarvo::platform {
namespace {

TEST(OwnerOnlyFile, IsReadableByItsOwnerAloneAndNeverReplacesAFile) {
    const test::ClientFolder folder(test::ClientFolder::Contents::empty);
    const std::filesystem::path path = folder.path("chave.pem");
    // A permissive mask must not open the file to others.
    const mode_t mask = ::umask(0);
    const auto written = write_owner_only_file(path, "segredo");
    ::umask(mask);
    ASSERT_TRUE(written) << written.error().code;
    struct stat status{};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(folder.read("chave.pem"), "segredo");

    const auto again = write_owner_only_file(path, "outro");
    ASSERT_FALSE(again);
    EXPECT_TRUE(is_already_exists(again.error()));
    EXPECT_EQ(folder.read("chave.pem"), "segredo");
}

}  // namespace
}  // namespace tarvo::platform
