/*
 * Checks which folders are accepted as a game folder and how the working folders of a run are
 * prepared beneath one. Each validation test arranges a fresh ClientFolder, passes its path on and
 * compares the returned path or the failure text. The tests that need symbolic links skip
 * themselves where the system refuses to create the first one.
 */
#include "game_folder.h"

#include <gtest/gtest.h>

#include "run_folders.h"
#include "support/client_folder.h"

namespace tarvo::test {
namespace {

const std::string kGameFolder = "GAME_FOLDER: coloque o reparador na pasta que contem kelmon.exe e DATA.INI";

// One arrangement with its expected result in both modes. The arrange member is a plain function
// pointer, so the lambdas in the table cannot capture anything.
struct FolderCase {
    std::string name;
    void (*arrange)(const ClientFolder&);
    std::string repair_outcome;    // "" when accepted
    std::string diagnose_outcome;  // "" when accepted
};

TEST(ValidateGameFolder, AcceptsOnlyClientFolders) {
    const std::vector<FolderCase> cases = {
        {"client folder", [](const ClientFolder&) {}, "", ""},
        {"no DATA.INI", [](const ClientFolder& f) { f.remove("DATA.INI"); }, kGameFolder, kGameFolder},
        {"DATA.INI is a folder",
         [](const ClientFolder& f) {
             f.remove("DATA.INI");
             f.make_folder("DATA.INI");
         },
         kGameFolder, kGameFolder},
        {"no kelmon.exe", [](const ClientFolder& f) { f.remove("kelmon.exe"); }, kGameFolder, kGameFolder},
        {"no kelmon.exe, unfinished transaction",
         [](const ClientFolder& f) {
             f.remove("kelmon.exe");
             // A regular active.json makes up for the missing kelmon.exe, but only in a repair
             // run; diagnose still refuses the folder.
             f.write(".tarvo-repair/active.json", "{}");
         },
         "", kGameFolder},
        {"no kelmon.exe, active.json is a folder",
         [](const ClientFolder& f) {
             f.remove("kelmon.exe");
             // The name alone is not enough: a folder called active.json does not count as an
             // unfinished transaction.
             f.make_folder(".tarvo-repair/active.json");
         },
         kGameFolder, kGameFolder},
        {"kelmon.exe is a folder",
         [](const ClientFolder& f) {
             f.remove("kelmon.exe");
             f.make_folder("kelmon.exe");
         },
         kGameFolder, kGameFolder},
    };
    for (const FolderCase& c : cases) {
        for (const bool diagnose : {false, true}) {
            SCOPED_TRACE(c.name + (diagnose ? " (diagnose)" : " (repair)"));
            // Made anew for each mode, so whatever the repair pass leaves behind cannot influence
            // the diagnose pass.
            const ClientFolder folder;
            c.arrange(folder);
            const Result<std::filesystem::path> result = validate_game_folder(folder.root(), diagnose);
            const std::string& expected = diagnose ? c.diagnose_outcome : c.repair_outcome;
            if (expected.empty()) {
                ASSERT_TRUE(result.has_value()) << full_text(result.error());
                EXPECT_EQ(*result, folder.root());
            } else {
                ASSERT_FALSE(result.has_value());
                EXPECT_EQ(full_text(result.error()), expected);
            }
        }
    }
}

TEST(ValidateGameFolder, MissingFolderIsNoGameFolder) {
    const ClientFolder folder;
    const Result<std::filesystem::path> result = validate_game_folder(folder.path("ausente"), false);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(full_text(result.error()), kGameFolder);
}

TEST(ValidateGameFolder, ReturnsTheCanonicalFormOfARoundaboutPath) {
    const ClientFolder folder;
    // The folder as a person would type it: not canonical (on Windows without the \\?\ form).
    const std::filesystem::path typed = std::filesystem::temp_directory_path() / "." / folder.root().filename();
    // Only the last name of root() was reused, so this relies on ClientFolder creating its folder
    // directly under temp_directory_path(). The "." in the middle has to be gone from the result
    // for it to equal root().
    const Result<std::filesystem::path> result = validate_game_folder(typed, false);
    ASSERT_TRUE(result.has_value()) << full_text(result.error());
    EXPECT_EQ(*result, folder.root());
}

TEST(ValidateGameFolder, RefusesLinks) {
    const ClientFolder folder;
    std::error_code error;
    // The link leads back to the valid client folder that contains it, so the link itself is the
    // only ground for refusing the path.
    std::filesystem::create_directory_symlink(folder.root(), folder.path("atalho"), error);
    if (error) GTEST_SKIP() << "this system cannot create a folder link here: " << error.message();

    const Result<std::filesystem::path> through_link = validate_game_folder(folder.path("atalho"), false);
    ASSERT_FALSE(through_link.has_value());
    EXPECT_EQ(outer_text(through_link.error()), "PATH_LINK");

    // A linked DATA.INI is not a regular file of the folder.
    folder.remove("DATA.INI");
    // The target is a regular file, so a check that followed links would accept this DATA.INI.
    // Folder links already worked above, hence a failure here is an error and not a skip.
    std::filesystem::create_symlink(folder.path("kelmon.exe"), folder.path("DATA.INI"), error);
    ASSERT_FALSE(error) << error.message();
    const Result<std::filesystem::path> linked_file = validate_game_folder(folder.root(), false);
    ASSERT_FALSE(linked_file.has_value());
    EXPECT_EQ(full_text(linked_file.error()), kGameFolder);
}

TEST(GameFolder, ClientFilesMustBothBeRegularFiles) {
    const ClientFolder client;
    EXPECT_TRUE(holds_client_files(client.root()));
    // DATA.INI stays in place, which shows that one of the two files is not enough.
    client.remove("kelmon.exe");
    EXPECT_FALSE(holds_client_files(client.root()));
    const ClientFolder empty(ClientFolder::Contents::empty);
    EXPECT_FALSE(holds_client_files(empty.root()));
}

TEST(GameFolder, DefaultIsTheFolderOfTheRunningProgram) {
    const std::filesystem::path folder = default_game_folder();
    // With "." the search below could still succeed when the tests are started from their own
    // folder, so that result is ruled out first.
    ASSERT_NE(folder, std::filesystem::path("."));
    // This test program lives in the folder named.
    bool found_self = false;
    // Compares only the beginning of the name, so an extension such as .exe does not matter; the
    // test binary's name must keep starting with main_test.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        found_self = found_self || entry.path().filename().string().starts_with("main_test");
    EXPECT_TRUE(found_self) << folder;
}

TEST(RunFolders, CreatesTheWorkingAndDownloadsFolders) {
    const ClientFolder folder;
    const Result<RunFolders> folders = prepare_run_folders(folder.root(), false);
    ASSERT_TRUE(folders.has_value()) << full_text(folders.error());
    EXPECT_EQ(folders->game_dir, folder.root());
    EXPECT_EQ(folders->repair_dir, folder.path(".tarvo-repair"));
    EXPECT_EQ(folders->downloads_dir, folder.path(".tarvo-repair/downloads"));
    // Checking the innermost folder is enough, since it cannot exist without .tarvo-repair above
    // it.
    EXPECT_TRUE(std::filesystem::is_directory(folders->downloads_dir));
    // A second run finds them in place.
    EXPECT_TRUE(prepare_run_folders(folder.root(), true).has_value());
}

TEST(RunFolders, DownloadsFolderThatCannotBeCreatedIsTheBareSystemError) {
    const ClientFolder folder;
    folder.write(".tarvo-repair", "a file where the working folder belongs");
    const Result<RunFolders> folders = prepare_run_folders(folder.root(), false);
    ASSERT_FALSE(folders.has_value());
    // One link in the chain and one system code mean that the error was not wrapped in a further
    // failure. Counts are compared because the code and its wording depend on the system.
    EXPECT_EQ(error_chain(folders.error()).size(), 1u);
    EXPECT_EQ(os_codes(folders.error()).size(), 1u);
}

TEST(RunFolders, RefusesAWorkingFolderThatIsALink) {
    const ClientFolder folder;
    folder.make_folder("outra");
    std::error_code error;
    std::filesystem::create_directory_symlink(folder.path("outra"), folder.path(".tarvo-repair"), error);
    if (error) GTEST_SKIP() << "this system cannot create a folder link here: " << error.message();
    const Result<RunFolders> folders = prepare_run_folders(folder.root(), false);
    ASSERT_FALSE(folders.has_value());
    EXPECT_EQ(full_text(folders.error()), "PATH_LINK");
    // The refusal has to come before any folder is created, otherwise downloads would have
    // appeared in the link's target.
    EXPECT_FALSE(folder.exists("outra/downloads"));
}

}  // namespace
}  // namespace tarvo::test
