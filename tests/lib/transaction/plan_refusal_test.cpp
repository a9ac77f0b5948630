// Hostile or inconsistent patches are refused before anything in the game folder changes, and
// the refused transaction leaves no folder behind.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "apply_test_client.h"

namespace tarvo::test {
namespace {

using grf::test::ThorArchiveSpec;

ThorArchiveSpec loose(std::vector<grf::test::ThorFileSpec> files) {
    ThorArchiveSpec description;
    description.files = std::move(files);
    return description;
}

ThorArchiveSpec merging(std::string target, std::vector<grf::test::ThorFileSpec> files) {
    ThorArchiveSpec description = loose(std::move(files));
    description.merge_flag = 1;
    description.target_grf = std::move(target);
    return description;
}

struct RefusalCase {
    const char* label;
    ThorArchiveSpec description;
    // The failure's first links.
    std::vector<std::string> chain;
    std::function<void(TransactionClient&)> prepare = [](TransactionClient&) {};
};

class PatchRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(PatchRefusal, LeavesTheGameFolderAndTheWorkingFolderAsTheyWere) {
    const RefusalCase& c = GetParam();
    TransactionClient client;
    client.write("main.grf", "not opened before the chain is proven");
    client.write("data/readme.txt", "old text");
    c.prepare(client);
    const auto before = client.snapshot();

    const auto result = client.apply(client.archive("refused.thor", c.description), kStartIndex + 1);

    ASSERT_FALSE(result.has_value());
    const auto chain = error_chain(result.error());
    ASSERT_GE(chain.size(), c.chain.size()) << full_text(result.error());
    EXPECT_EQ(std::vector<std::string>(chain.begin(), chain.begin() + static_cast<std::ptrdiff_t>(c.chain.size())),
              c.chain)
        << full_text(result.error());
    EXPECT_EQ(client.snapshot(), before);
    EXPECT_TRUE(client.transaction_folders().empty());
    EXPECT_FALSE(std::filesystem::exists(client.repair_dir() / "active.json"));
}

std::vector<RefusalCase> refusal_cases() {
    std::vector<RefusalCase> cases = {
        {"parent_component",
         loose({thor_file("data/../../outside.txt", "x")}),
         {"ARCHIVE_DESTINATION: data/../../outside.txt", "PATH_UNSAFE"}},
        {"backslash_parent",
         loose({thor_file("..\\outside.txt", "x")}),
         {"ARCHIVE_DESTINATION: ..\\outside.txt", "PATH_UNSAFE"}},
        {"absolute_path", loose({thor_file("/etc/passwd", "x")}), {"ARCHIVE_DESTINATION: /etc/passwd", "PATH_UNSAFE"}},
        {"drive_letter",
         loose({thor_file("C:\\Windows\\x.dll", "x")}),
         {"ARCHIVE_DESTINATION: C:\\Windows\\x.dll", "PATH_UNSAFE"}},
        {"device_name", loose({thor_file("data/con.txt", "x")}), {"ARCHIVE_DESTINATION: data/con.txt", "PATH_DEVICE"}},
        {"device_name_removal", loose({thor_removal("LPT1")}), {"ARCHIVE_DESTINATION: LPT1", "PATH_DEVICE"}},
        {"history_file",
         loose({thor_file("Autopatch Tarvo.dat", "{\"last_patch_index\":9999}")}),
         {"ARCHIVE_DESTINATION: Autopatch Tarvo.dat", "PATH_PROTECTED: Autopatch Tarvo.dat"}},
        {"other_history_file_removal",
         loose({thor_removal("tarvo rpg.DAT")}),
         {"ARCHIVE_DESTINATION: tarvo rpg.DAT", "PATH_PROTECTED: tarvo rpg.DAT"}},
        {"lock_file",
         loose({thor_file("sub/Autopatch Tarvo.LOCK", "x")}),
         {"ARCHIVE_DESTINATION: sub/Autopatch Tarvo.LOCK", "PATH_PROTECTED: sub/Autopatch Tarvo.LOCK"}},
        {"working_folder",
         loose({thor_file(".tarvo-repair/active.json", "{}")}),
         {"ARCHIVE_DESTINATION: .tarvo-repair/active.json", "PATH_PROTECTED: .tarvo-repair/active.json"}},
        {"working_folder_removal",
         loose({thor_removal(".Tarvo-Repair\\repair.lock")}),
         {"ARCHIVE_DESTINATION: .Tarvo-Repair\\repair.lock", "PATH_PROTECTED: .Tarvo-Repair\\repair.lock"}},
        {"tool_itself",
         loose({thor_file("Daradav Tarvo.exe", "x")}),
         {"ARCHIVE_DESTINATION: Daradav Tarvo.exe", "PATH_PROTECTED: Daradav Tarvo.exe"}},
        {"existing_folder", loose({thor_file("data", "x")}), {"ARCHIVE_DESTINATION: data", "PATH_NOT_FILE: data"}},
        {"data_ini_changed", loose({thor_file("data.ini", "[Data]\r\n0=evil.grf\r\n")}), {"DATA_INI_CHANGE_BLOCKED"}},
        {"data_ini_one_byte_longer",
         loose({thor_file("DATA.INI", "[Data]\r\n0=data.grf\r\n1=main.grf\r\n\n")}),
         {"DATA_INI_CHANGE_BLOCKED"}},
        {"data_ini_removed", loose({thor_removal("Data.Ini")}), {"DATA_INI_CHANGE_BLOCKED"}},
        {"data_ini_in_merging_patch",
         merging("main.grf", {thor_file("data.ini", "x")}),
         {"ARCHIVE_DESTINATION: data.ini", "PATH_PROTECTED: data.ini"}},
        {"duplicate_after_normalising",
         loose({thor_file("Data\\Sprite\\a.spr", "1"), thor_file("data/sprite/A.SPR", "2")}),
         {"ARCHIVE_DUPLICATE_PATH"}},
        {"non_ascii_loose_name",
         loose({thor_file("data/\xE9t\xE9.txt", "x")}),
         {"LOOSE_ENCODING_UNSUPPORTED: nao converter nome ANSI por suposicao"}},
        {"target_not_in_data_ini",
         merging("patch.grf", {thor_file("data\\a.txt", "x")}),
         {"GRF_NOT_IN_DATA_INI_CHAIN: patch.grf"},
         [](TransactionClient& client) { client.write("patch.grf", "grf"); }},
        {"target_listed_twice",
         merging("", {thor_file("data\\a.txt", "x")}),
         {"GRF_NOT_IN_DATA_INI_CHAIN: main.grf"},
         [](TransactionClient& client) { client.write("DATA.INI", "[Data]\n1=main.grf\n[data]\n2=MAIN.grf\n"); }},
        {"target_missing", merging("absent.grf", {thor_file("data\\a.txt", "x")}), {"GRF_TARGET_MISSING: absent.grf"}},
        {"target_extension", merging("patch.gpf", {thor_file("data\\a.txt", "x")}), {"GRF_TARGET_EXTENSION"}},
        {"target_leaves_folder", merging("../main.grf", {thor_file("data\\a.txt", "x")}), {"PATH_UNSAFE"}},
        {"target_in_working_folder", merging(".tarvo-repair/x.grf", {}), {"PATH_PROTECTED: .tarvo-repair/x.grf"}},
        {"data_ini_not_utf8",
         merging("main.grf", {thor_file("data\\a.txt", "x")}),
         {"DATA_INI_ENCODING"},
         [](TransactionClient& client) { client.write("DATA.INI", "[Data]\n1=main.grf\n\xFF\n"); }},
    };

    // Integrity lists that do not describe the archive.
    auto lying_crc = loose({thor_file("data/a.txt", "content"), thor_file("data.integrity", "data/a.txt=00000000\n")});
    cases.push_back({"integrity_wrong_crc", lying_crc, {"ARCHIVE_CRC_MISMATCH"}});
    auto missing_row = loose({thor_file("data/a.txt", "content"), thor_file("data/b.txt", "more"),
                              thor_file("data.integrity", "data/a.txt=0x0b5c1d5e\n")});
    cases.push_back({"integrity_missing_row", missing_row, {"ARCHIVE_CRC_MISMATCH"}});
    auto listed_removal =
        loose({thor_removal("data/readme.txt"), thor_file("data.integrity", "data/readme.txt=00000000\n")});
    cases.push_back({"integrity_lists_a_removal", listed_removal, {"ARCHIVE_CRC_MISMATCH"}});
    auto malformed =
        loose({thor_file("data/a.txt", "content"), thor_file("data.integrity", "data/a.txt=0X12345678\n")});
    cases.push_back({"integrity_malformed",
                     malformed,
                     {"ARCHIVE_INTEGRITY", "failed to parse archive: Malformed integrity name/hash"}});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, PatchRefusal, ::testing::ValuesIn(refusal_cases()),
                         [](const ::testing::TestParamInfo<RefusalCase>& param_info) {
                             return param_info.param.label;
                         });

}  // namespace
}  // namespace tarvo::test
