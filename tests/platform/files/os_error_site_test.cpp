// A failing call of the file layer names itself and the path it failed on, by the same short name
// on every system, so that the staff can tell which of a dozen calls refused a file.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"
#include "platform/file_system.h"
#include "support/client_folder.h"

namespace tarvo::test {
namespace {

namespace fs = std::filesystem;
using platform::OsError;

// The error of an expected that must have failed.
template <typename T>
OsError error_of(const std::expected<T, OsError>& result) {
    EXPECT_FALSE(result.has_value());
    return result ? OsError{0} : result.error();
}

struct SiteCase {
    const char* label;
    std::string_view operation;
    const char* path;  // relative to the folder, where the error must point
    std::function<OsError(const test::ClientFolder&)> fail;
};

std::vector<SiteCase> site_cases() {
    // In the folder: "file.bin" and the empty folder "sub"; "absent" does not exist.
    return {
        {"open_read", "open_read", "absent",
         [](const auto& folder) { return error_of(platform::File::open_read(folder.path("absent"))); }},
        {"open_read_write", "open_read_write", "absent",
         [](const auto& folder) { return error_of(platform::File::open_read_write(folder.path("absent"))); }},
        {"open_or_create", "open_or_create", "absent/x",
         [](const auto& folder) { return error_of(platform::File::open_or_create(folder.path("absent/x"))); }},
        {"create_new", "create_new", "file.bin",
         [](const auto& folder) { return error_of(platform::File::create_new(folder.path("file.bin"), false)); }},
        {"metadata", "metadata", "absent",
         [](const auto& folder) { return error_of(platform::entry_metadata(folder.path("absent"))); }},
        {"canonicalize", "canonicalize", "absent",
         [](const auto& folder) { return error_of(platform::canonical_path(folder.path("absent"))); }},
        // A rename names the path it changes.
        {"rename", "rename", "sub/renamed",
         [](const auto& folder) {
             return error_of(platform::rename_replace(folder.path("absent"), folder.path("sub/renamed")));
         }},
        {"rename_no_replace", "rename_no_replace", "sub",
         [](const auto& folder) {
             return error_of(platform::rename_no_replace(folder.path("file.bin"), folder.path("sub")));
         }},
        {"remove", "remove", "absent",
         [](const auto& folder) { return error_of(platform::delete_file(folder.path("absent"))); }},
        {"create_folder", "create_folder", "sub",
         [](const auto& folder) { return error_of(platform::create_folder(folder.path("sub"))); }},
        // Creating a tree names the folder that could not be made, not the one asked for.
        {"create_folders", "create_folder", "file.bin",
         [](const auto& folder) { return error_of(platform::create_folders(folder.path("file.bin/below/deeper"))); }},
        {"remove_folder", "remove_folder", "absent",
         [](const auto& folder) { return error_of(platform::remove_folder(folder.path("absent"))); }},
        {"list_folder", "list_folder", "absent",
         [](const auto& folder) { return error_of(platform::list_folder(folder.path("absent"))); }},
        // Every step of a copy is the copy; where the system tells, the path is the side that failed.
        {"copy", "copy", "absent/copy",
         [](const auto& folder) {
             return error_of(platform::copy_file_over(folder.path("file.bin"), folder.path("absent/copy")));
         }},
        {"read_whole_file", "open_read", "absent",
         [](const auto& folder) { return error_of(platform::read_whole_file(folder.path("absent"))); }},
    };
}

class OsErrorSites : public ::testing::TestWithParam<SiteCase> {};

TEST_P(OsErrorSites, NameTheCallAndThePath) {
    const SiteCase& site = GetParam();
    const test::ClientFolder folder{test::ClientFolder::Contents::empty};
    folder.write("file.bin", "12345");
    folder.make_folder("sub");
    const OsError error = site.fail(folder);
    EXPECT_NE(error.code, 0);
    EXPECT_EQ(error.operation, site.operation);
    EXPECT_EQ(error.path, folder.path(site.path));
}

INSTANTIATE_TEST_SUITE_P(Calls, OsErrorSites, ::testing::ValuesIn(site_cases()),
                         [](const ::testing::TestParamInfo<SiteCase>& param_info) {
                             return std::string(param_info.param.label);
                         });

// Calls through an open file name the path it was opened by, after it moved to another owner too.
TEST(OsErrorSites, CallsThroughAnOpenFileNameItsPath) {
    const test::ClientFolder folder{test::ClientFolder::Contents::empty};
    const fs::path path = folder.write("read-only-handle.bin", "12345");
    auto opened = platform::File::open_read(path);
    ASSERT_TRUE(opened);
    platform::File file = std::move(*opened);
    const OsError error = error_of(file.write_all(std::string_view("x")));
    EXPECT_EQ(error.operation, "write");
    EXPECT_EQ(error.path, path);
}

}  // namespace
}  // namespace tarvo::test
