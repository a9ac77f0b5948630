/*
 * Checks how select_history decides which history files to believe and which patch index they
 * give. Each test writes one or both files into a fresh folder, passes a patch list and an
 * optional selected file name, and compares the resulting choice or the outer error text. Without
 * a selection, the files present must be readable and agree; with one, the selected file alone
 * decides. In both cases the index must exist in the patch list.
 */
#include "history/selection.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/client_folder.h"

namespace tarvo::test {
namespace {

const std::string kAutopatch = "Autopatch Tarvo.dat";
const std::string kRpg = "TARVO RPG.dat";

// Builds a patch list from indices alone; index 1200 becomes the entry patch1200.thor.
Manifest list_of(std::initializer_list<std::uint64_t> indices) {
    Manifest manifest;
    for (const std::uint64_t index : indices)
        manifest.entries.push_back(ManifestEntry{"patch" + std::to_string(index) + ".thor", index});
    return manifest;
}

struct SelectionCase {
    const char* label;
    std::optional<std::string> autopatch;  // content of "Autopatch Tarvo.dat", absent: no file
    std::optional<std::string> rpg;        // content of "TARVO RPG.dat"
    // Absent means the caller named no file, so the files present have to agree among themselves.
    std::optional<std::string> selection;
    // Expected outcome: the trusted files and index, or the outer text of the failure.
    std::vector<std::string> files;
    // Compared only when success is expected; rows that fail carry 0 as a filler.
    std::uint64_t index;
    // The outer text of the expected failure, or nullptr when the choice must succeed.
    const char* outer;
};

const std::string k1200 = R"({"last_patch_index":1200})";
const std::string k1201 = R"({"last_patch_index":1201})";

TEST(SelectHistory, TrustsOnlyHistoriesThatAgreeWithEachOtherAndTheList) {
    const Manifest manifest = list_of({1, 1200, 1201, 1300});
    // Both content forms count: the object with last_patch_index 1200 and the array [1200] agree.
    // A bad selection is refused even when both files agree, so it is never quietly dropped.
    // Without a selection, one unreadable file fails the whole choice although the other is fine,
    // while a selection of the good file ignores the broken one. Index 0 is readable but missing
    // from the list 1, 1200, 1201, 1300, hence STATE_UNKNOWN.
    const SelectionCase cases[] = {
        {"only the second launcher's file", std::nullopt, k1201, std::nullopt, {kRpg}, 1201, nullptr},
        {"only the first launcher's file", k1200, std::nullopt, std::nullopt, {kAutopatch}, 1200, nullptr},
        {"both agree", k1200, "[1200]", std::nullopt, {kAutopatch, kRpg}, 1200, nullptr},
        {"both differ",
         k1200,
         k1201,
         std::nullopt,
         {},
         0,
         "STATE_DIVERGENT: historicos diferentes; indique o launcher utilizado"},
        {"differ, first selected", k1200, k1201, kAutopatch, {kAutopatch}, 1200, nullptr},
        {"differ, second selected", k1200, k1201, kRpg, {kRpg}, 1201, nullptr},
        {"selected one broken, other ignored", k1200, "not json", kAutopatch, {kAutopatch}, 1200, nullptr},
        {"selection in other case", k1200, k1200, "autopatch tarvo.dat", {}, 0, "STATE_SELECTION_INVALID"},
        {"selection of another file", k1200, k1200, "DATA.INI", {}, 0, "STATE_SELECTION_INVALID"},
        {"none present",
         std::nullopt,
         std::nullopt,
         std::nullopt,
         {},
         0,
         "STATE_MISSING: historico ausente; indice nao sera presumido"},
        {"selected one missing",
         k1200,
         std::nullopt,
         kRpg,
         {},
         0,
         "STATE_MISSING: historico ausente; indice nao sera presumido"},
        {"index the list lacks",
         R"({"last_patch_index":0})",
         std::nullopt,
         std::nullopt,
         {},
         0,
         "STATE_UNKNOWN: Autopatch Tarvo.dat, indice 0 nao existe no host"},
        {"one unreadable, other fine",
         k1200,
         "{\"last_patch_index\":1200,}",
         std::nullopt,
         {},
         0,
         "STATE_UNREADABLE: TARVO RPG.dat"},
        {"too large", std::string(4097, ' '), k1200, std::nullopt, {}, 0, "STATE_TOO_LARGE: Autopatch Tarvo.dat"},
    };
    for (const SelectionCase& c : cases) {
        // A new folder for each case, so no file from an earlier row can take part in the
        // agreement.
        ClientFolder folder;
        if (c.autopatch) folder.write(kAutopatch, *c.autopatch);
        if (c.rpg) folder.write(kRpg, *c.rpg);
        const Result<HistoryChoice> choice = select_history(folder.root(), manifest, c.selection);
        if (c.outer == nullptr) {
            ASSERT_TRUE(choice.has_value()) << c.label << ": " << full_text(choice.error());
            EXPECT_EQ(*choice, (HistoryChoice{c.files, c.index})) << c.label;
        } else {
            ASSERT_FALSE(choice.has_value()) << c.label;
            EXPECT_EQ(outer_text(choice.error()), c.outer) << c.label;
        }
    }
}

// A file system that ignores letter case opens these under the history names; they are not
// history files all the same.
TEST(SelectHistory, NamesInOtherLetterCaseAreNotHistories) {
    const Manifest manifest = list_of({1200, 1201});
    {
        ClientFolder folder;
        folder.write("autopatch tarvo.dat", k1200);
        folder.write("tarvo rpg.dat", k1200);
        // Even selecting the exact name must not reach the file stored under the other letter
        // case.
        for (const std::optional<std::string>& selection : {std::optional<std::string>(), std::optional(kRpg)}) {
            const Result<HistoryChoice> choice = select_history(folder.root(), manifest, selection);
            ASSERT_FALSE(choice.has_value()) << selection.value_or("no selection");
            EXPECT_EQ(outer_text(choice.error()), "STATE_MISSING: historico ausente; indice nao sera presumido");
        }
    }
    ClientFolder folder;
    // Had this file counted, 1200 against 1201 would be a divergence. The choice of 1201 from the
    // other file alone shows that it was left out.
    folder.write("AUTOPATCH TARVO.DAT", k1200);
    folder.write(kRpg, k1201);
    const Result<HistoryChoice> choice = select_history(folder.root(), manifest, std::nullopt);
    ASSERT_TRUE(choice.has_value()) << full_text(choice.error());
    EXPECT_EQ(*choice, (HistoryChoice{{kRpg}, 1201}));
}

TEST(SelectHistory, UnreadableContentCarriesTheReadersMessage) {
    ClientFolder folder;
    folder.write(kAutopatch, "[1200, 1201]");
    const Result<HistoryChoice> choice = select_history(folder.root(), list_of({1200}), std::nullopt);
    ASSERT_FALSE(choice.has_value());
    const auto chain = error_chain(choice.error());
    // The first entry names the file, the second is the reader's own reason; only its presence is
    // checked, so its wording may change.
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[0], "STATE_UNREADABLE: Autopatch Tarvo.dat");
    EXPECT_FALSE(chain[1].empty());
}

TEST(SelectHistory, AHistoryNameThatIsAFolderIsRefused) {
    ClientFolder folder;
    // A folder under a history name must not pass for a missing history, which would be reported
    // as STATE_MISSING.
    folder.make_folder(kAutopatch);
    const Result<HistoryChoice> choice = select_history(folder.root(), list_of({1200}), std::nullopt);
    ASSERT_FALSE(choice.has_value());
    EXPECT_EQ(outer_text(choice.error()), "PATH_NOT_FILE: Autopatch Tarvo.dat");
}

}  // namespace
}  // namespace tarvo::test
