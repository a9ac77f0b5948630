// A patch folder as the patch server will serve it, built with the test writers: good patches
// pass, each broken one is reported with the text a player would see, and a check against a real
// client plans only its pending patches and leaves the client as it was.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <map>

#include "patch_folder_check.h"
#include "support/archives/grf_writer.h"
#include "support/archives/scratch_folder.h"
#include "support/archives/thor_writer.h"
#include "support/client_folder.h"

namespace tarvo::test {

using namespace staff;

namespace {

using grf::test::bytes_of;
using grf::test::thor_file;
using grf::test::thor_removal;
using grf::test::ThorArchiveSpec;
using grf::test::ThorFileSpec;

const std::string kNoLegacyDigest(64, '0');

std::string crc_text(std::string_view content) {
    const auto crc = ::crc32(0, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size()));
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%08lx", static_cast<unsigned long>(crc));
    return buffer;
}

// Loose files with the integrity list that names each of them.
ThorArchiveSpec loose_patch(const std::map<std::string, std::string>& files) {
    ThorArchiveSpec patch;
    std::string integrity;
    for (const auto& [name, content] : files) {
        patch.files.push_back(thor_file(name, bytes_of(content)));
        integrity += name + "=0x" + crc_text(content) + "\r\n";
    }
    patch.files.push_back(thor_file("data.integrity", bytes_of(integrity)));
    return patch;
}

ThorArchiveSpec merging_patch(std::string target) {
    ThorArchiveSpec patch;
    patch.merge_flag = 1;
    patch.target_grf = std::move(target);
    patch.files = {thor_file("data\\sprite\\novo.spr", bytes_of("sprite"))};
    return patch;
}

// "plist.txt" and "data/" in a scratch folder.
class PatchFolder {
public:
    void list(std::string_view text) const { grf::test::write_bytes(folder_ / "plist.txt", bytes_of(text)); }
    void archive(const std::string& name, const ThorArchiveSpec& patch) const {
        std::filesystem::create_directories(folder_ / "data");
        grf::test::write_thor(folder_ / "data" / name, patch);
    }
    void raw_archive(const std::string& name, std::string_view bytes) const {
        std::filesystem::create_directories(folder_ / "data");
        grf::test::write_bytes(folder_ / "data" / name, bytes_of(bytes));
    }
    PatchFolderReport check(std::optional<std::filesystem::path> client = std::nullopt) const {
        auto report = check_patch_folder({folder_.path(), std::move(client), kNoLegacyDigest});
        if (!report) throw std::runtime_error(full_text(report.error()));
        return std::move(*report);
    }

private:
    grf::test::ScratchFolder folder_;
};

std::string failure_text(const PatchCheck& check) { return check.failure ? full_text(*check.failure) : "(passou)"; }

TEST(CheckPatch, GoodPatchesPassAndWhatDependsOnTheClientIsNoted) {
    PatchFolder folder;
    folder.list("// patches oficiais\n1 base.thor\n2 merge.thor\n5 ini.thor\n");
    folder.archive("base.thor", loose_patch({{"System\\itemInfo.lub", "itens"}, {"data/readme.txt", "ola"}}));
    folder.archive("merge.thor", merging_patch("data.grf"));
    folder.archive("ini.thor", loose_patch({{"leia.txt", "x"}, {"DATA.INI", "[Data]\r\n0=data.grf\r\n"}}));

    const PatchFolderReport report = folder.check();
    ASSERT_TRUE(report.passed()) << render_patch_folder_report(report);
    ASSERT_EQ(report.patches.size(), 3u);
    EXPECT_EQ(report.patches[0].summary, "arquivos soltos (2 entradas, 8 bytes descompactados)");
    EXPECT_TRUE(report.patches[0].notes.empty());
    EXPECT_EQ(report.patches[1].summary, "mescla em data.grf (1 entradas, 6 bytes descompactados)");
    ASSERT_EQ(report.patches[1].notes.size(), 1u);
    EXPECT_NE(report.patches[1].notes[0].find("data.grf"), std::string::npos);
    ASSERT_EQ(report.patches[2].notes.size(), 1u);
    EXPECT_NE(report.patches[2].notes[0].find("DATA.INI"), std::string::npos);
    EXPECT_NE(render_patch_folder_report(report).find("Resultado: 0 de 3 patches"), std::string::npos);
}

struct BrokenPatch {
    std::string what;
    ThorArchiveSpec patch;
    std::string failure;  // after "PATCH_APPLY: p.thor: "
};

std::vector<BrokenPatch> broken_patches() {
    ThorArchiveSpec truncated = loose_patch({{"a.txt", "conteudo"}});
    truncated.truncate_to = 30;
    ThorArchiveSpec wrong_crc = loose_patch({{"a.txt", "conteudo"}});
    wrong_crc.files.back() = thor_file("data.integrity", bytes_of("a.txt=00000000\r\n"));
    ThorArchiveSpec malformed_list = loose_patch({{"a.txt", "conteudo"}});
    malformed_list.files.back() = thor_file("data.integrity", bytes_of("a.txt=0X12345678\r\n"));
    ThorArchiveSpec data_ini_removal;
    data_ini_removal.files = {thor_removal("Data.Ini")};
    ThorArchiveSpec duplicate;
    duplicate.files = {thor_file("Data\\Sprite\\a.spr", bytes_of("1")), thor_file("data/sprite/A.SPR", bytes_of("2"))};
    ThorArchiveSpec merged_ini = merging_patch("main.grf");
    merged_ini.files.push_back(thor_file("data.ini", bytes_of("[data]")));
    ThorArchiveSpec corrupt_entry;
    ThorFileSpec broken = thor_file("a.txt", bytes_of("conteudo"));
    broken.stream = bytes_of("this is no zlib stream");
    corrupt_entry.files = {broken};
    return {
        {"archive cut short", truncated, "ARCHIVE_OPEN: failed to parse archive: Failed to parse THOR header"},
        {"integrity list that does not match", wrong_crc, "ARCHIVE_CRC_MISMATCH"},
        {"malformed integrity list", malformed_list, "ARCHIVE_INTEGRITY: failed to parse archive: Malformed integrity name/hash"},
        {"launcher history in a patch", loose_patch({{"Autopatch Tarvo.dat", "{}"}}),
         "ARCHIVE_DESTINATION: Autopatch Tarvo.dat: PATH_PROTECTED: Autopatch Tarvo.dat"},
        {"path out of the game folder", loose_patch({{"../fora.txt", "x"}}), "ARCHIVE_DESTINATION: ../fora.txt: PATH_UNSAFE"},
        {"device name", loose_patch({{"sub/con.txt", "x"}}), "ARCHIVE_DESTINATION: sub/con.txt: PATH_DEVICE"},
        {"lock file", loose_patch({{"x/y.LOCK", "x"}}), "ARCHIVE_DESTINATION: x/y.LOCK: PATH_PROTECTED: x/y.LOCK"},
        {"DATA.INI removal", data_ini_removal, "DATA_INI_CHANGE_BLOCKED"},
        {"two names for one file", duplicate, "ARCHIVE_DUPLICATE_PATH"},
        {"non-ASCII loose name", loose_patch({{"p\xE1tch.txt", "x"}}),
         "LOOSE_ENCODING_UNSUPPORTED: nao converter nome ANSI por suposicao"},
        {"merge target that is no GRF", merging_patch("patch.gpf"), "GRF_TARGET_EXTENSION"},
        {"DATA.INI in a merging patch", merged_ini, "ARCHIVE_DESTINATION: data.ini: PATH_PROTECTED: data.ini"},
        {"corrupt entry stream", corrupt_entry, "ARCHIVE_DECOMPRESS: corrupt deflate stream"},
    };
}

TEST(CheckPatch, EachBrokenPatchFailsWithThePlayersText) {
    for (const BrokenPatch& broken : broken_patches()) {
        SCOPED_TRACE(broken.what);
        PatchFolder folder;
        folder.list("1 ok.thor\n2 p.thor\n");
        folder.archive("ok.thor", loose_patch({{"ok.txt", "ok"}}));
        folder.archive("p.thor", broken.patch);
        const PatchFolderReport report = folder.check();
        EXPECT_FALSE(report.passed());
        ASSERT_EQ(report.patches.size(), 2u);
        EXPECT_FALSE(report.patches[0].failure) << failure_text(report.patches[0]);
        EXPECT_EQ(failure_text(report.patches[1]), "PATCH_APPLY: p.thor: " + broken.failure);
        EXPECT_NE(render_patch_folder_report(report).find("[FALHA] 2 p.thor\n  PATCH_APPLY: p.thor: " + broken.failure),
                  std::string::npos);
    }
}

TEST(CheckPatch, ArchivesTheServerCannotHandOutFailTheirDownload) {
    PatchFolder folder;
    folder.list("1 ausente.thor\n2 vazio.thor\n");
    folder.raw_archive("vazio.thor", "");
    const PatchFolderReport report = folder.check();
    ASSERT_EQ(report.patches.size(), 2u);
    EXPECT_EQ(failure_text(report.patches[0]),
              "PATCH_DOWNLOAD: ausente.thor: DOWNLOAD_RETRIES_EXHAUSTED: HTTP_STATUS: 404");
    EXPECT_EQ(failure_text(report.patches[1]),
              "PATCH_DOWNLOAD: vazio.thor: DOWNLOAD_RETRIES_EXHAUSTED: HTTP_LENGTH_LIMIT: 0");
}

TEST(CheckPatch, ABrokenListStopsTheCheckWithTheListsFailure) {
    const std::vector<std::pair<std::string, std::string>> lists = {
        {"1 a.thor\n2 b.thor // comentario\n", "MANIFEST_ROW: linha 2 invalida"},
        {"3 a.thor\n2 b.thor\n", "MANIFEST_ORDER: indice repetido/fora de ordem"},
        {"1 a.THOR\n", "MANIFEST_NAME"},
        {"// nada\n\n", "MANIFEST_EMPTY"},
        {"\xEF\xBB\xBF" "1 a.thor\n", "MANIFEST_INDEX"},
    };
    for (const auto& [list, failure] : lists) {
        SCOPED_TRACE(list);
        PatchFolder folder;
        folder.list(list);
        const PatchFolderReport report = folder.check();
        ASSERT_TRUE(report.list_failure);
        EXPECT_TRUE(full_text(*report.list_failure).starts_with(failure)) << full_text(*report.list_failure);
        EXPECT_TRUE(report.patches.empty());
        EXPECT_FALSE(report.passed());
    }
}

TEST(CheckPatch, AFolderThatIsNotThereIsAFailureOfTheCheck) {
    grf::test::ScratchFolder scratch;
    EXPECT_FALSE(check_patch_folder({scratch / "ausente", std::nullopt, kNoLegacyDigest}));
    grf::test::write_bytes(scratch / "arquivo", bytes_of("x"));
    EXPECT_FALSE(check_patch_folder({scratch / "arquivo", std::nullopt, kNoLegacyDigest}));
}

std::map<std::string, std::string> client_files(const std::filesystem::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        std::ifstream in(entry.path(), std::ios::binary);
        files[entry.path().lexically_relative(root).generic_string()] =
            entry.is_regular_file() ? std::string(std::istreambuf_iterator<char>(in), {}) : "<pasta>";
    }
    return files;
}

TEST(CheckPatch, AgainstAClientOnlyItsPendingPatchesArePlannedAndTheClientStaysAsItWas) {
    PatchFolder folder;
    folder.list("1 base.thor\n2 merge.thor\n3 ini.thor\n4 solto.thor\n");
    folder.archive("base.thor", loose_patch({{"nunca.txt", "x"}}));
    folder.archive("merge.thor", merging_patch("main.grf"));
    folder.archive("ini.thor", loose_patch({{"leia.txt", "x"}, {"DATA.INI", "[Data]\r\n0=outro.grf\r\n"}}));
    folder.archive("solto.thor", loose_patch({{"data/novo.txt", "novo"}}));

    test::ClientFolder client;
    client.write_history("Autopatch Tarvo.dat", 1);
    grf::test::write_grf(client.path("main.grf"), std::vector<grf::test::GrfEntrySpec>{});
    const auto before = client_files(client.root());

    const PatchFolderReport report = folder.check(client.root());
    ASSERT_TRUE(report.history);
    EXPECT_EQ(report.history->index, 1u);
    ASSERT_EQ(report.patches.size(), 3u);
    EXPECT_EQ(report.patches[0].entry.name, "merge.thor");
    EXPECT_EQ(failure_text(report.patches[0]), "PATCH_APPLY: merge.thor: GRF_NOT_IN_DATA_INI_CHAIN: main.grf");
    EXPECT_EQ(failure_text(report.patches[1]), "PATCH_APPLY: ini.thor: DATA_INI_CHANGE_BLOCKED");
    EXPECT_EQ(failure_text(report.patches[2]), "(passou)");
    EXPECT_TRUE(report.patches[2].notes.empty());
    EXPECT_FALSE(report.passed());
    EXPECT_EQ(client_files(client.root()), before);
}

TEST(CheckPatch, AClientWhoseHistoryTheListDoesNotKnowIsRefused) {
    PatchFolder folder;
    folder.list("2 a.thor\n");
    test::ClientFolder client;
    client.write_history("TARVO RPG.dat", 1);
    const PatchFolderReport report = folder.check(client.root());
    ASSERT_TRUE(report.client_failure);
    EXPECT_EQ(full_text(*report.client_failure), "STATE_UNKNOWN: TARVO RPG.dat, indice 1 nao existe no host");
    EXPECT_FALSE(report.passed());

    test::ClientFolder empty(test::ClientFolder::Contents::empty);
    const PatchFolderReport refused = folder.check(empty.root());
    ASSERT_TRUE(refused.client_failure);
    EXPECT_TRUE(full_text(*refused.client_failure).starts_with("GAME_FOLDER: "));
}

}  // namespace
}  // namespace tarvo::test
