/*
 * Checks how a journal is saved, loaded and peeked at through "active.json" and the
 * "manifest.json" of its transaction folder. Saving writes the manifest first and the active
 * journal second, and blocking one of the two shows that order. Loading returns a journal only for
 * the status "applying", after size, content and folder path have been checked. Peeking is looser
 * and returns just the status text. Bad input is written as raw bytes, past the code that normally
 * saves journals.
 */
#include "transaction/journal/journal_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "folder_fixture.h"
#include "link_maker.h"

namespace tarvo::test {
namespace {

class JournalFileTest : public GameFolderTest {
protected:
    // Writes the bytes as given, so a test can store text that save_journal would not produce.
    void write_active(const std::string& bytes) { game_.write(".tarvo-repair/active.json", bytes); }

    // Any status other than "applying" or "completed" gives a rolled-back journal, so a misspelt
    // one would go unnoticed. The journal has no ops.
    std::string journal_text(const std::string& status, std::uint64_t index, const std::string& txn) {
        return render_journal(Journal{status == "applying"    ? JournalStatus::applying
                                      : status == "completed" ? JournalStatus::completed
                                                              : JournalStatus::rolled_back,
                                      index,
                                      txn,
                                      {}});
    }
};

TEST_F(JournalFileTest, CreatesANumberedTransactionFolder) {
    auto folder = create_transaction_dir(repair_dir(), 1135);
    ASSERT_TRUE(folder.has_value()) << full_text(folder.error());
    // The name is the patch index, a hyphen and six random letters or digits. The same text goes
    // into the journal, so it has to satisfy the path rules applied on loading.
    EXPECT_TRUE(std::regex_match(folder->txn, std::regex("transactions/1135-[A-Za-z0-9]{6}"))) << folder->txn;
    const std::filesystem::path dir = folder->dir.path();
    EXPECT_EQ(dir, transaction_dir_path(repair_dir(), folder->txn));
    EXPECT_TRUE(std::filesystem::is_directory(dir));
    {
        // Moves the ownership into a value that ends with this block, and its destructor deletes
        // the folder. The path was copied before, since the moved-from value should not be asked
        // for it.
        auto dropped = std::move(*folder);
    }
    EXPECT_FALSE(std::filesystem::exists(dir)) << "an unkept transaction folder goes away with its value";
}

TEST_F(JournalFileTest, CreatingRefusesAWorkingFolderBehindALink) {
    std::filesystem::create_directories(game_.path("elsewhere"));
    if (const auto why = make_folder_link(repair_dir(), game_.path("elsewhere")); !why.empty())
        GTEST_SKIP() << "this system cannot create a folder link here: " << why;
    auto folder = create_transaction_dir(repair_dir(), 1);
    ASSERT_FALSE(folder.has_value());
    EXPECT_EQ(outer_text(folder.error()), "PATH_LINK");
    // The folder behind the link stays empty: the check comes before "transactions" is created.
    EXPECT_TRUE(folder_names(game_.path("elsewhere")).empty());
}

TEST_F(JournalFileTest, SaveWritesTheSameBytesToBothFiles) {
    const std::filesystem::path dir = new_transaction(1135);
    // An op with only one of its two digests, so the saved text also covers a digest that is
    // absent.
    journal_.ops.push_back(Op{"a.txt", false, std::nullopt, sha_of("a")});
    save(journal_);
    const std::string manifest = read_bytes(dir / "manifest.json");
    EXPECT_EQ(manifest, render_journal(journal_));
    EXPECT_EQ(read_bytes(repair_dir() / "active.json"), manifest);
    EXPECT_EQ(folder_names(repair_dir()), (std::vector<std::string>{"active.json", "transactions"}))
        << "no temporary file is left behind";
}

TEST_F(JournalFileTest, AManifestFailureLeavesTheActiveJournalAlone) {
    new_transaction(7);
    // Not a valid journal, which does not matter as saving does not read it. It only has to be
    // recognisable afterwards.
    write_active("previous");
    // The transaction folder's place is taken by a file: the manifest cannot be written.
    Journal journal = journal_;
    journal.txn = "transactions/7-gone";
    game_.write(".tarvo-repair/transactions/7-gone", "not a folder");
    const auto saved = save_journal(repair_dir(), journal);
    ASSERT_FALSE(saved.has_value());
    // The code names the manifest and not the journal, and "active.json" keeps its old text, so a
    // journal that becomes active already has its manifest on disk.
    EXPECT_EQ(outer_text(saved.error()), "BACKUP_MANIFEST_SAVE");
    EXPECT_GE(saved.error().links().size(), 2u);
    EXPECT_EQ(game_.read(".tarvo-repair/active.json"), "previous");
}

TEST_F(JournalFileTest, AnActiveJournalFailureIsReportedAfterTheManifest) {
    const std::filesystem::path dir = new_transaction(7);
    // A folder that is not empty takes the journal's name, so the second of the two writes fails.
    std::filesystem::create_directories(repair_dir() / "active.json" / "blocked");
    const auto saved = save_journal(repair_dir(), journal_);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(outer_text(saved.error()), "JOURNAL_SAVE");
    // The manifest is already complete at this point: the failed second write does not undo the
    // first.
    EXPECT_EQ(read_bytes(dir / "manifest.json"), render_journal(journal_));
}

TEST_F(JournalFileTest, NothingToLoadWithoutAnActiveJournal) {
    const auto loaded = load_journal(repair_dir());
    ASSERT_TRUE(loaded.has_value()) << full_text(loaded.error());
    // Having no journal is a success with an empty value, not a failure. Callers must check both
    // levels.
    EXPECT_FALSE(loaded->has_value());
}

TEST_F(JournalFileTest, FinishedJournalsNeedNoTransactionFolder) {
    for (const std::string status : {"completed", "rolled_back"}) {
        // No such folder is created here. A finished journal gives an empty result, so its
        // transaction folder is not needed.
        write_active(journal_text(status, 1135, "transactions/1135-aB3xY9"));
        const auto loaded = load_journal(repair_dir());
        ASSERT_TRUE(loaded.has_value()) << full_text(loaded.error());
        EXPECT_FALSE(loaded->has_value()) << status;
    }
}

TEST_F(JournalFileTest, AnApplyingJournalComesWithItsTransactionFolder) {
    const std::filesystem::path dir = new_transaction(1135);
    // The counterpart of the op in the saving test: this one has the other digest, so reading back
    // covers both forms.
    journal_.ops.push_back(Op{"x", true, sha_of("x"), std::nullopt});
    save(journal_);
    const auto loaded = load_journal(repair_dir());
    ASSERT_TRUE(loaded.has_value()) << full_text(loaded.error());
    ASSERT_TRUE(loaded->has_value());
    EXPECT_EQ((*loaded)->journal, journal_);
    EXPECT_EQ((*loaded)->transaction_dir, dir);
}

TEST_F(JournalFileTest, TheSizeLimitIsCheckedBeforeReading) {
    std::string text = journal_text("completed", 1, "transactions/1-a");
    // 0xFFFFFF is 16777215 bytes, the largest size accepted. Spaces after the closing brace are
    // still valid JSON, so the padding changes the size alone.
    text.resize(0xFFFFFF, ' ');
    write_active(text);
    const auto at_limit = load_journal(repair_dir());
    ASSERT_TRUE(at_limit.has_value()) << full_text(at_limit.error());

    // One byte more, 16777216, is refused. The text would still parse, so the failure can only
    // come from the size.
    write_active(text + " ");
    const auto above = load_journal(repair_dir());
    ASSERT_FALSE(above.has_value());
    EXPECT_EQ(full_text(above.error()), "JOURNAL_TOO_LARGE");
}

TEST_F(JournalFileTest, ReadingFailuresKeepTheirCodes) {
    // Valid JSON with the other members absent, which is reported differently from a journal whose
    // members are there but hold a value that is not accepted.
    write_active("{\"schema\":1}");
    auto loaded = load_journal(repair_dir());
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(outer_text(loaded.error()), "JOURNAL_INVALID");

    // Changes the character at offset 14 of the rendered text, so this depends on the exact layout
    // that render_journal writes. A new layout would move the change to another place.
    write_active(journal_text("applying", 1, "transactions/1-a").replace(14, 1, "2"));
    loaded = load_journal(repair_dir());
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(outer_text(loaded.error()), "JOURNAL_SCHEMA_STATUS");
    // Loading does not repair, rename or delete a journal it cannot accept, so the evidence is
    // still there for the next run.
    EXPECT_EQ(game_.read(".tarvo-repair/active.json"),
              journal_text("applying", 1, "transactions/1-a").replace(14, 1, "2"))
        << "a journal that cannot be read is left as it is";
}

struct TxnCase {
    std::uint64_t index;
    const char* txn;
    bool accepted;
};

class TransactionPathTest : public JournalFileTest, public testing::WithParamInterface<TxnCase> {};

TEST_P(TransactionPathTest, FollowsTheTransactionFolderRules) {
    // The status must be "applying", because a finished journal gives an empty result and an
    // accepted path could not be seen.
    write_active(journal_text("applying", GetParam().index, GetParam().txn));
    const auto loaded = load_journal(repair_dir());
    if (GetParam().accepted) {
        ASSERT_TRUE(loaded.has_value()) << full_text(loaded.error());
        ASSERT_TRUE(loaded->has_value());
        // The folder is not on disk in this test, so loading accepts a path by its text and does
        // not require that it exists.
        EXPECT_EQ((*loaded)->transaction_dir, transaction_dir_path(repair_dir(), GetParam().txn));
    } else {
        ASSERT_FALSE(loaded.has_value());
        EXPECT_EQ(full_text(loaded.error()), "JOURNAL_TRANSACTION_PATH");
    }
}

// The text must start with "transactions/" and the journal's index, and only ASCII letters, digits
// and hyphens may follow. Index 1136 with a folder of 1135 is refused. The index is compared as a
// prefix, so 1135 accepts "11350-aB3xY9", and nothing at all may follow it either. Separators,
// dots, spaces, underscores and a capital "T" are refused.
INSTANTIATE_TEST_SUITE_P(
    Table, TransactionPathTest,
    testing::Values(TxnCase{1135, "transactions/1135-aB3xY9", true}, TxnCase{1136, "transactions/1135-aB3xY9", false},
                    TxnCase{1135, "transactions/1135-a/b", false}, TxnCase{1135, "transactions/1135-a_b", false},
                    TxnCase{1135, "transactions/11350-aB3xY9", true}, TxnCase{1135, "transactions/1135", true},
                    TxnCase{1135, "transactions/1135-..", false}, TxnCase{1135, "Transactions/1135-aB3xY9", false},
                    TxnCase{1135, "transactions/1135-a\\b", false}, TxnCase{1135, "transactions/1135-a b", false},
                    TxnCase{1135, "transactions/1135-a\xC3\xA7", false}, TxnCase{1135, "/transactions/1135-a", false}));

struct PeekCase {
    const char* label;
    std::string bytes;
    // Empty when the JSON can be read but gives no status text, which is still a successful peek.
    std::optional<std::string> status;
};

// The look of diagnose mode trusts nothing in the file but takes whatever a general JSON reader
// takes: it only has to tell whether a transaction was left "applying".
TEST_F(JournalFileTest, PeekingReadsTheStatusOfAnyJsonObject) {
    const std::vector<PeekCase> cases = {
        {"a whole journal", journal_text("applying", 3, "transactions/3-a"), "applying"},
        {"status alone", R"({"status":"completed"})", "completed"},
        {"byte-order mark", "\xEF\xBB\xBF{\"status\":\"applying\"}", "applying"},
        {"member twice, the last counts", R"({"status":"completed","status":"applying"})", "applying"},
        {"status not a string", R"({"status":1})", std::nullopt},
        {"no status", R"({"state":"applying"})", std::nullopt},
        {"not an object", R"(["applying"])", std::nullopt},
    };
    // Each case overwrites the file of the one before, and the label in the messages tells which
    // one failed.
    for (const PeekCase& c : cases) {
        write_active(c.bytes);
        const auto status = peek_journal_status(repair_dir());
        ASSERT_TRUE(status.has_value()) << c.label << ": " << full_text(status.error());
        EXPECT_EQ(*status, c.status) << c.label;
    }
}

TEST_F(JournalFileTest, PeekingFindsNothingWithoutAJournalAndFailsOnText) {
    const auto absent = peek_journal_status(repair_dir());
    ASSERT_TRUE(absent.has_value()) << full_text(absent.error());
    // The inner value is empty and the call succeeds, the same result as for a JSON file without a
    // status.
    EXPECT_EQ(*absent, std::nullopt);

    // Not JSON at all: the member name has no quotes and the object is not closed. This is where
    // peeking fails instead of returning an empty status.
    write_active("{status");
    const auto unreadable = peek_journal_status(repair_dir());
    ASSERT_FALSE(unreadable.has_value());
    EXPECT_EQ(unreadable.error().links().size(), 1u) << "the reader's message alone";
    // The start of the message comes from the JSON library, so this check also depends on how that
    // library words its parse errors.
    EXPECT_TRUE(outer_text(unreadable.error()).starts_with("[json.exception.parse_error.101]"))
        << outer_text(unreadable.error());
}

}  // namespace
}  // namespace tarvo::test
