/*
 * Runs cleanup_transaction on a transaction folder built by hand and reads the result from the
 * disk and from the event log. SetUp fills the numbered files that a finished transaction can
 * leave, and each test then adds, links or removes something before the call. The cleanup returns
 * nothing to check, so refusals are seen only as "staging_cleanup_warning" events. The tests pin
 * down that backups and the manifest stay, and that a folder is checked as a whole before its
 * first file is deleted.
 */
#include "transaction/commit/cleanup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link_maker.h"
#include "transaction_fixture.h"

namespace tarvo::test {
namespace {

class CleanupTest : public TransactionTest {
protected:
    void SetUp() override {
        TransactionTest::SetUp();
        dir_ = new_transaction(5);
        // The text of each file is its own relative path, as only the names matter here.
        // "stage/12" covers a number of two digits, and writing "retired/3" creates a folder that
        // new_transaction does not make.
        for (const char* file : {"payload/0", "payload/1", "stage/0", "stage/12", "backup/0", "retired/3"})
            write(file, file);
        write("manifest.json", "{}");
    }

    void write(const std::string& relative, std::string_view bytes) {
        game_.write(relative_to_game(dir_) + "/" + relative, bytes);
    }

    // The log grows through a test, so after several cleanups the list holds the warnings of all
    // of them, oldest first.
    std::vector<std::string> warnings() const {
        std::vector<std::string> texts;
        for (const auto& details : events("staging_cleanup_warning")) texts.push_back(details.at("display"));
        return texts;
    }

    std::filesystem::path dir_;
};

TEST_F(CleanupTest, RemovesTheWorkingFoldersAndKeepsBackupsAndManifest) {
    cleanup_transaction(dir_, log());
    EXPECT_EQ(folder_names(dir_), (std::vector<std::string>{"backup", "manifest.json"}));
    EXPECT_EQ(folder_names(dir_ / "backup"), std::vector<std::string>{"0"});
    EXPECT_TRUE(warnings().empty());
}

TEST_F(CleanupTest, AnUnknownFileStopsTheCleanupBeforeThatFolderIsTouched) {
    write("stage/3.tmp", "x");
    cleanup_transaction(dir_, log());
    EXPECT_EQ(warnings(), std::vector<std::string>{"CLEANUP_UNKNOWN_FILE"});
    // "0" and "12" have valid names and would be deletable, yet they survive beside "3.tmp": names
    // are checked before anything is deleted.
    EXPECT_EQ(folder_names(dir_ / "stage"), (std::vector<std::string>{"0", "12", "3.tmp"}));
    EXPECT_EQ(folder_names(dir_ / "payload").size(), 2u) << "later folders are left as they are";
    EXPECT_EQ(folder_names(dir_ / "retired"), std::vector<std::string>{"3"});
}

TEST_F(CleanupTest, RefusesSubfoldersAndNamesThatAreNotAllDigits) {
    for (const char* unexpected : {"payload/7/0", "payload/x1", "payload/\xD9\xA3"}) {
        write(unexpected, "x");
        cleanup_transaction(dir_, log());
        // Each pass adds one more warning to the same log, so only the last one belongs to this
        // name.
        EXPECT_EQ(warnings().back(), "CLEANUP_UNKNOWN_FILE") << unexpected;
        EXPECT_TRUE(std::filesystem::exists(dir_ / "payload" / "0")) << unexpected;
        // Starts the next pass with one valid file, so that only the next unexpected name can
        // cause the refusal.
        std::filesystem::remove_all(dir_ / "payload");
        write("payload/0", "0");
    }
}

TEST_F(CleanupTest, ALinkedFolderIsNeverEmptied) {
    // The real folder has to go first, since the link takes its name.
    std::filesystem::remove_all(dir_ / "payload");
    game_.write("elsewhere/0", "precious");
    if (const auto why = make_folder_link(dir_ / "payload", game_.path("elsewhere")); !why.empty())
        GTEST_SKIP() << "this system cannot create a folder link here: " << why;
    cleanup_transaction(dir_, log());
    EXPECT_EQ(warnings(), std::vector<std::string>{"PATH_LINK"});
    EXPECT_EQ(game_.read("elsewhere/0"), "precious");
    // "stage" is handled before "payload", so it is already gone when the link stops the cleanup.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "stage")) << "folders before the link are cleaned";
}

TEST_F(CleanupTest, ALinkedFileIsNeverDeleted) {
    game_.write("precious.txt", "precious");
    // "5" is a valid numbered name, so the link alone is what makes the cleanup refuse the folder.
    if (const auto why = make_file_link(dir_ / "stage" / "5", game_.path("precious.txt")); !why.empty())
        GTEST_SKIP() << "this system cannot create a file link here: " << why;
    cleanup_transaction(dir_, log());
    EXPECT_EQ(warnings(), std::vector<std::string>{"PATH_LINK"});
    EXPECT_EQ(folder_names(dir_ / "stage"), (std::vector<std::string>{"0", "12", "5"}));
    EXPECT_EQ(game_.read("precious.txt"), "precious");
}

TEST_F(CleanupTest, MissingFoldersAreSkipped) {
    std::filesystem::remove_all(dir_ / "retired");
    std::filesystem::remove_all(dir_ / "payload");
    cleanup_transaction(dir_, log());
    EXPECT_TRUE(warnings().empty());
    EXPECT_EQ(folder_names(dir_), (std::vector<std::string>{"backup", "manifest.json"}));
}

}  // namespace
}  // namespace tarvo::test
