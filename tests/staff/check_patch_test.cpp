// A patch folder as the patch server will serve it, built with the test writers: good patches
// pass, each broken one is reported with the text a player would see, and a check against a real
// client plans only its pending patches and leaves the client as it was. The client manifest the
// folder publishes is checked against its object store: each object that a player's repair would
// refuse is named.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>

#include "archive_checks/archive_admission.h"
#include "client_check/client_manifest.h"
#include "client_check/client_objects.h"
#include "grf/common/zlib_stream.h"
#include "patch_folder_check.h"
#include "platform/sha256.h"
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

// Has the 64 characters of a SHA-256 digest in hex and fills the third setting of each check made
// here, so the tests differ only in folder, client and whether the client manifest is looked at.
const std::string kNoLegacyDigest(64, '0');

// Runs zlib's CRC-32 from the start value 0 and prints it as lower-case hex, padded with zeros to
// eight digits, so a CRC of 0x1a2b becomes "00001a2b". The caller puts "0x" in front.
std::string crc_text(std::string_view content) {
    const auto crc = ::crc32(0, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size()));
    char buffer[16];
    // The cast makes the argument match "%lx" on each platform. Eight digits and the closing zero
    // fit well within the 16 characters.
    std::snprintf(buffer, sizeof buffer, "%08lx", static_cast<unsigned long>(crc));
    return buffer;
}

// Loose files with the integrity list that names each of them.
ThorArchiveSpec loose_patch(const std::map<std::string, std::string>& files) {
    ThorArchiveSpec patch;
    std::string integrity;
    // The map hands out its names in byte order, so entries and integrity lines follow that order
    // and not the one written in a test: "DATA.INI" comes before "leia.txt".
    for (const auto& [name, content] : files) {
        patch.files.push_back(thor_file(name, bytes_of(content)));
        integrity += name + "=0x" + crc_text(content) + "\r\n";
    }
    // The integrity list goes in last. broken_patches() replaces files.back() to swap in a bad
    // list, so an entry added after this one would make it overwrite the wrong file.
    patch.files.push_back(thor_file("data.integrity", bytes_of(integrity)));
    return patch;
}

// The opposite of loose_patch(): the merge flag is set, a target GRF is named and there is no
// integrity list. Its one entry holds the 6 bytes of "sprite", a number the summary test spells
// out.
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
    // Replaces the whole list on each call. The methods are const because they change only the
    // disk, which lets a const ClientManifestFolder be damaged by a test.
    void list(std::string_view text) const { grf::test::write_bytes(folder_ / "plist.txt", bytes_of(text)); }
    void archive(const std::string& name, const ThorArchiveSpec& patch) const {
        // Each writer makes "data/" itself, so archives can be added in any order; making a folder
        // that already exists is no error.
        std::filesystem::create_directories(folder_ / "data");
        grf::test::write_thor(folder_ / "data" / name, patch);
    }
    // Writes the bytes as they are, past the THOR writer, for an archive that is not even a THOR
    // file, such as an empty one.
    void raw_archive(const std::string& name, std::string_view bytes) const {
        std::filesystem::create_directories(folder_ / "data");
        grf::test::write_bytes(folder_ / "data" / name, bytes_of(bytes));
    }
    PatchFolderReport check(std::optional<std::filesystem::path> client = std::nullopt) const {
        // The setting after the digest stays at its default here; check_without_manifest() is the
        // one that sets it to false.
        return check(PatchFolderCheck{folder_.path(), std::move(client), kNoLegacyDigest});
    }
    PatchFolderReport check(const PatchFolderCheck& settings) const {
        auto report = check_patch_folder(settings);
        // A check that could not run throws and ends the test with its text. Broken patches or
        // lists do not come this way: they are findings inside the report. A test that expects the
        // check itself to fail has to call check_patch_folder() directly.
        if (!report) throw std::runtime_error(full_text(report.error()));
        return std::move(*report);
    }
    const std::filesystem::path& root() const { return folder_.path(); }

private:
    grf::test::ScratchFolder folder_;
};

// Gives a passing patch a text of its own, so a test can compare both outcomes with EXPECT_EQ and
// see the real failure when the comparison does not hold.
std::string failure_text(const PatchCheck& check) { return check.failure ? full_text(*check.failure) : "(passou)"; }

TEST(CheckPatch, GoodPatchesPassAndWhatDependsOnTheClientIsNoted) {
    PatchFolder folder;
    // The jump from index 2 to 5 is deliberate: indices must rise but need not be consecutive. A
    // line that is all comment is skipped.
    folder.list("// patches oficiais\n1 base.thor\n2 merge.thor\n5 ini.thor\n");
    folder.archive("base.thor", loose_patch({{"System\\itemInfo.lub", "itens"}, {"data/readme.txt", "ola"}}));
    folder.archive("merge.thor", merging_patch("data.grf"));
    // Without a client there is no DATA.INI to compare with, so this patch passes with a note;
    // against a client, a DATA.INI that would change is a failure.
    folder.archive("ini.thor", loose_patch({{"leia.txt", "x"}, {"DATA.INI", "[Data]\r\n0=data.grf\r\n"}}));

    const PatchFolderReport report = folder.check();
    ASSERT_TRUE(report.passed()) << render_patch_folder_report(report);
    ASSERT_EQ(report.patches.size(), 3u);
    // The 8 bytes are "itens" (5) and "ola" (3), and the 2 entries are those two files: the
    // integrity list that loose_patch() adds counts in neither number.
    EXPECT_EQ(report.patches[0].summary, "arquivos soltos (2 entradas, 8 bytes descompactados)");
    EXPECT_TRUE(report.patches[0].notes.empty());
    EXPECT_EQ(report.patches[1].summary, "mescla em data.grf (1 entradas, 6 bytes descompactados)");
    ASSERT_EQ(report.patches[1].notes.size(), 1u);
    EXPECT_NE(report.patches[1].notes[0].find("data.grf"), std::string::npos);
    ASSERT_EQ(report.patches[2].notes.size(), 1u);
    EXPECT_NE(report.patches[2].notes[0].find("DATA.INI"), std::string::npos);
    EXPECT_NE(render_patch_folder_report(report).find("Resultado: 0 de 3 patches"), std::string::npos);
    // A folder that publishes no client manifest is checked as it always was.
    EXPECT_FALSE(report.client_manifest);
    // Ending at the patches' result line shows that no manifest section follows it.
    EXPECT_TRUE(render_patch_folder_report(report).ends_with("Resultado: 0 de 3 patches falharia(m).\n"));
}

// One way to spoil a patch. The archive is always written as p.thor, which is why the failure text
// can leave out the prefix that names it.
struct BrokenPatch {
    std::string what;
    ThorArchiveSpec patch;
    std::string failure;  // after "PATCH_APPLY: p.thor: "
};

std::vector<BrokenPatch> broken_patches() {
    ThorArchiveSpec truncated = loose_patch({{"a.txt", "conteudo"}});
    // Cut this short, the archive fails on its header, before any entry or integrity line matters.
    truncated.truncate_to = 30;
    ThorArchiveSpec wrong_crc = loose_patch({{"a.txt", "conteudo"}});
    // A well-formed line with the wrong value, so the expected failure is the mismatch. It also
    // shows that a hash without "0x" is read.
    wrong_crc.files.back() = thor_file("data.integrity", bytes_of("a.txt=00000000\r\n"));
    ThorArchiveSpec malformed_list = loose_patch({{"a.txt", "conteudo"}});
    // The prefix is accepted only in lower case: "0X" makes the line malformed, which is reported
    // before any CRC is compared.
    malformed_list.files.back() = thor_file("data.integrity", bytes_of("a.txt=0X12345678\r\n"));
    ThorArchiveSpec data_ini_removal;
    // The mixed case matters: DATA.INI must be recognised however a patch spells it, and removing
    // it is blocked just as changing it is.
    data_ini_removal.files = {thor_removal("Data.Ini")};
    ThorArchiveSpec duplicate;
    // The two names differ only in case and in the kind of slash, so they stand for one file on
    // the player's disk. The contents differ, which would leave the result to the order of the
    // entries.
    duplicate.files = {thor_file("Data\\Sprite\\a.spr", bytes_of("1")), thor_file("data/sprite/A.SPR", bytes_of("2"))};
    ThorArchiveSpec merged_ini = merging_patch("main.grf");
    // The same name is allowed as a loose file, where it is judged against the client's DATA.INI;
    // as an entry of a merging patch it is refused outright.
    merged_ini.files.push_back(thor_file("data.ini", bytes_of("[data]")));
    ThorArchiveSpec corrupt_entry;
    ThorFileSpec broken = thor_file("a.txt", bytes_of("conteudo"));
    // Replaces only the compressed stream. The entry's other fields still describe the real
    // content, so the archive opens and the failure comes when the entry is inflated.
    broken.stream = bytes_of("this is no zlib stream");
    corrupt_entry.files = {broken};
    // In "p\xE1tch.txt" the escape ends at the "t", which is no hex digit, so the name holds the
    // single byte E1. A following letter from a to f would be taken into the escape.
    return {
        {"archive cut short", truncated, "ARCHIVE_OPEN: failed to parse archive: Failed to parse THOR header"},
        {"integrity list that does not match", wrong_crc, "ARCHIVE_CRC_MISMATCH"},
        {"malformed integrity list", malformed_list,
         "ARCHIVE_INTEGRITY: failed to parse archive: Malformed integrity name/hash"},
        {"launcher history in a patch", loose_patch({{"Autopatch Tarvo.dat", "{}"}}),
         "ARCHIVE_DESTINATION: Autopatch Tarvo.dat: PATH_PROTECTED: Autopatch Tarvo.dat"},
        {"path out of the game folder", loose_patch({{"../fora.txt", "x"}}),
         "ARCHIVE_DESTINATION: ../fora.txt: PATH_UNSAFE"},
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
        // The good patch ahead of the broken one shows that the failure is laid to p.thor alone
        // and that its neighbour keeps its own result.
        folder.list("1 ok.thor\n2 p.thor\n");
        folder.archive("ok.thor", loose_patch({{"ok.txt", "ok"}}));
        folder.archive("p.thor", broken.patch);
        const PatchFolderReport report = folder.check();
        EXPECT_FALSE(report.passed());
        ASSERT_EQ(report.patches.size(), 2u);
        EXPECT_FALSE(report.patches[0].failure) << failure_text(report.patches[0]);
        // Compared whole, so any change of wording or of the chain of codes in a player's message
        // shows up here.
        EXPECT_EQ(failure_text(report.patches[1]), "PATCH_APPLY: p.thor: " + broken.failure);
        // The search fixes the heading with index and name and the failure indented by two spaces
        // below it; what the report prints after that is left open.
        EXPECT_NE(render_patch_folder_report(report).find("[FALHA] 2 p.thor\n  PATCH_APPLY: p.thor: " + broken.failure),
                  std::string::npos);
    }
}

TEST(CheckPatch, ArchivesTheServerCannotHandOutFailTheirDownload) {
    PatchFolder folder;
    // The first archive is listed but never written, the second exists with no bytes. Both are
    // reported as failed downloads, not as archives that do not open.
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
    // In order: a comment after a row, an index that falls from 3 to 2, an upper-case extension, a
    // list with no rows, and a byte order mark before the first index. The last literal is split
    // in two because "\xBF1" would read the 1 as a further hex digit.
    const std::vector<std::pair<std::string, std::string>> lists = {
        {"1 a.thor\n2 b.thor // comentario\n", "MANIFEST_ROW: linha 2 invalida"},
        {"3 a.thor\n2 b.thor\n", "MANIFEST_ORDER: indice repetido/fora de ordem"},
        {"1 a.THOR\n", "MANIFEST_NAME"},
        {"// nada\n\n", "MANIFEST_EMPTY"},
        {"\xEF\xBB\xBF"
         "1 a.thor\n",
         "MANIFEST_INDEX"},
    };
    for (const auto& [list, failure] : lists) {
        SCOPED_TRACE(list);
        PatchFolder folder;
        folder.list(list);
        const PatchFolderReport report = folder.check();
        ASSERT_TRUE(report.list_failure);
        // Only the start is compared, since some cases give just the code and leave its detail
        // open.
        EXPECT_TRUE(full_text(*report.list_failure).starts_with(failure)) << full_text(*report.list_failure);
        // None of the listed archives exist, so a check that went on after the list failed would
        // leave download failures here.
        EXPECT_TRUE(report.patches.empty());
        EXPECT_FALSE(report.passed());
    }
}

// Calls check_patch_folder() directly because PatchFolder::check() would turn the expected failure
// into an exception.
TEST(CheckPatch, AFolderThatIsNotThereIsAFailureOfTheCheck) {
    grf::test::ScratchFolder scratch;
    EXPECT_FALSE(check_patch_folder({scratch / "ausente", std::nullopt, kNoLegacyDigest}));
    // A path that exists but is a file has to be refused as well, so a mere test for existence
    // would not do.
    grf::test::write_bytes(scratch / "arquivo", bytes_of("x"));
    EXPECT_FALSE(check_patch_folder({scratch / "arquivo", std::nullopt, kNoLegacyDigest}));
}

// A folder whose two patches pass, with a client manifest of index 2 and its object store: a loose
// file, and an archive with an entry of its own and one with the loose file's content.
class ClientManifestFolder {
public:
    static constexpr std::string_view kReadme = "leia-me do cliente";
    // 17 bytes long. damaged_objects() writes this size out in its expected texts, so a change of
    // length here has to be made there too.
    static constexpr std::string_view kSprite = "sprite do cliente";

    ClientManifestFolder() {
        // The newest index, 2, has to equal the one given to manifest() below, or the check
        // reports an index failure and the folder is no longer a good starting point.
        folder_.list("1 a.thor\n2 b.thor\n");
        folder_.archive("a.thor", loose_patch({{"a.txt", "a"}}));
        folder_.archive("b.thor", loose_patch({{"b.txt", "b"}}));
        // Two objects serve the manifest's three mentions of content, because an object is filed
        // under the SHA-256 of its content and the readme is named twice.
        for (std::string_view content : {kReadme, kSprite})
            if (!store_client_object(store(), platform::sha256_hex(content), grf::test::bytes_of(content)))
                throw std::runtime_error("cannot store a test object");
        write_manifest(render_client_manifest(manifest(2)));
    }

    // Only the index varies; files and digests stay those of the stored objects, so a test can
    // change the index without causing object failures.
    static ClientManifest manifest(std::uint64_t index) {
        const std::string readme = platform::sha256_hex(kReadme);
        return ClientManifest{
            index,
            {ClientFile{"leiame.txt", kReadme.size(), readme}},
            {ClientArchive{"data.grf",
                           {ClientEntry{"data\\leiame.txt", kReadme.size(), readme},
                            ClientEntry{"data\\sprite\\a.spr", kSprite.size(), platform::sha256_hex(kSprite)}}}}};
    }
    std::filesystem::path store() const { return folder_.root() / "cliente"; }
    // The path comes from the digest of the right content, whatever bytes the file really holds.
    // That is how a test can put a wrong stream where a given content is expected.
    std::filesystem::path object(std::string_view content) const {
        return store() / client_object_path(platform::sha256_hex(content));
    }
    void write_manifest(std::string_view text) const {
        grf::test::write_bytes(store() / "manifest.jsonl", grf::test::bytes_of(text));
    }
    // Writes the text uncompressed, as the object's raw bytes; the overload below takes a stream
    // that zlib_of() has already compressed.
    void write_object(std::string_view content, std::string_view stream) const {
        grf::test::write_bytes(object(content), grf::test::bytes_of(stream));
    }
    void write_object(std::string_view content, const grf::Bytes& stream) const {
        grf::test::write_bytes(object(content), stream);
    }
    PatchFolderReport check() const { return folder_.check(); }
    PatchFolderReport check_without_manifest() const {
        // The last setting leaves the client manifest out of the check, even though the file is
        // there.
        return folder_.check({folder_.root(), std::nullopt, kNoLegacyDigest, false});
    }

private:
    PatchFolder folder_;
};

grf::Bytes zlib_of(std::string_view content) { return grf::deflate_zlib(grf::test::bytes_of(content)); }

TEST(CheckPatchClientManifest, AGoodManifestPassesAndObjectsItDoesNotNameAreOnlyCounted) {
    const ClientManifestFolder folder;
    std::filesystem::create_directories(folder.store() / "objetos" / "00");
    const std::string old = "um conteudo de um manifesto antigo";
    // A sound object that no line of the manifest names, as an earlier manifest would leave
    // behind.
    ASSERT_TRUE(store_client_object(folder.store(), platform::sha256_hex(old), grf::test::bytes_of(old)));
    // Files that are no objects count as unnamed too, both inside a subfolder and directly under
    // "objetos". With the old content that makes the 3 expected below.
    grf::test::write_bytes(folder.store() / "objetos" / "00" / "leia.txt", grf::test::bytes_of("x"));
    grf::test::write_bytes(folder.store() / "objetos" / "solto", grf::test::bytes_of("x"));
    // A content above the entry limit is checked by the players but never repaired: only noted.
    ClientManifest manifest = ClientManifestFolder::manifest(2);
    // No object is stored under this digest. It still must not fail as missing, because one byte
    // above the limit already puts the content out of a repair's reach.
    manifest.files.push_back(ClientFile{"video.avi", kEntryLimit + 1, std::string(64, 'e')});
    folder.write_manifest(render_client_manifest(manifest));

    const PatchFolderReport report = folder.check();
    const std::string text = render_patch_folder_report(report);
    ASSERT_TRUE(report.client_manifest);
    EXPECT_TRUE(report.passed()) << text;
    // Counted by distinct content: the readme, the sprite and the video, although the manifest
    // mentions the readme twice.
    EXPECT_EQ(report.client_manifest->objects, 3u);
    EXPECT_EQ(report.client_manifest->unnamed_objects, 3u);
    ASSERT_EQ(report.client_manifest->notes.size(), 1u);
    EXPECT_EQ(full_text(report.client_manifest->notes[0].failure), "CLIENT_OBJECT_LIMIT: " + std::string(64, 'e'));
    // The patches' result comes first, then the manifest's section. Its "2 arquivos" are the loose
    // files leiame.txt and video.avi; data.grf is counted apart. The note's path shows that an
    // object's folder is the first two digits of its digest.
    EXPECT_NE(text.find("Resultado: 0 de 2 patches falharia(m).\n"
                        "Manifesto do cliente cliente/manifest.jsonl, indice 2: 2 arquivos, 1 arquivos GRF com 2 "
                        "entradas, 3 objetos.\n"
                        "  aviso: objetos/ee/" +
                        std::string(64, 'e') + " (arquivo video.avi): "),
              std::string::npos)
        << text;
    EXPECT_TRUE(
        text.ends_with("Objetos que o manifesto nao cita (ficam, nao e falha): 3\n"
                       "Resultado do manifesto: 0 de 3 objetos falharia(m).\n"))
        << text;
}

// One way to spoil a good ClientManifestFolder so that exactly one object fails, with what the
// report must say about it.
struct DamagedObject {
    std::string what;
    std::function<void(const ClientManifestFolder&)> damage;
    std::string object;    // the content whose object fails
    std::string named_by;  // the first line of the manifest that names it
    std::string failure;   // the start of what the player's repair would meet
};

// Each case harms one object and leaves the other whole. The readme is named by a loose file and
// by an archive entry, and the report gives the loose file, which comes first in the manifest.
std::vector<DamagedObject> damaged_objects() {
    using Folder = ClientManifestFolder;
    const std::string readme(Folder::kReadme);
    const std::string sprite(Folder::kSprite);
    const std::string sprite_sha = platform::sha256_hex(sprite);
    // The object that inflates too far holds 24 bytes, 17 and " e mais", yet the expected text
    // says 18: inflating stops at the first byte past the manifest's size. The short one is
    // reported with its true 6 bytes. The uncompressed case ends at the colon, leaving the zlib
    // detail open.
    return {
        {"missing object", [](const Folder& f) { std::filesystem::remove(f.object(Folder::kReadme)); }, readme,
         "arquivo leiame.txt",
         "CLIENT_OBJECT_DOWNLOAD: " + platform::sha256_hex(readme) + ": DOWNLOAD_RETRIES_EXHAUSTED: HTTP_STATUS: 404"},
        {"object that is a folder",
         [](const Folder& f) {
             // The file has to go first, since a folder cannot be made where a file of that name
             // stands. The result must read like a missing object.
             std::filesystem::remove(f.object(Folder::kSprite));
             std::filesystem::create_directory(f.object(Folder::kSprite));
         },
         sprite, "entrada data\\sprite\\a.spr de data.grf",
         "CLIENT_OBJECT_DOWNLOAD: " + sprite_sha + ": DOWNLOAD_RETRIES_EXHAUSTED: HTTP_STATUS: 404"},
        {"content of the same size that differs from the digest",
         [](const Folder& f) { f.write_object(Folder::kSprite, zlib_of("SPRITE DO CLIENTE")); }, sprite,
         "entrada data\\sprite\\a.spr de data.grf",
         "CLIENT_OBJECT_MISMATCH: " + sprite_sha + ": o conteudo do objeto tem outro SHA-256"},
        {"object that inflates past its size",
         [](const Folder& f) { f.write_object(Folder::kSprite, zlib_of(std::string(Folder::kSprite) + " e mais")); },
         sprite, "entrada data\\sprite\\a.spr de data.grf",
         "CLIENT_OBJECT_MISMATCH: " + sprite_sha + ": o objeto descompacta em 18 bytes, o manifesto diz 17"},
        {"object that inflates short of its size",
         [](const Folder& f) { f.write_object(Folder::kSprite, zlib_of("sprite")); }, sprite,
         "entrada data\\sprite\\a.spr de data.grf",
         "CLIENT_OBJECT_MISMATCH: " + sprite_sha + ": o objeto descompacta em 6 bytes, o manifesto diz 17"},
        {"object stored without compression", [](const Folder& f) { f.write_object(Folder::kSprite, Folder::kSprite); },
         sprite, "entrada data\\sprite\\a.spr de data.grf",
         "CLIENT_OBJECT_MISMATCH: " + sprite_sha + ": o objeto nao e um fluxo zlib valido: "},
    };
}

TEST(CheckPatchClientManifest, EachObjectARepairWouldRefuseFailsWithItsNameAndWhatNamesIt) {
    for (const DamagedObject& damaged : damaged_objects()) {
        SCOPED_TRACE(damaged.what);
        const ClientManifestFolder folder;
        damaged.damage(folder);
        const PatchFolderReport report = folder.check();
        ASSERT_TRUE(report.client_manifest);
        EXPECT_FALSE(report.passed());
        // Exactly one: the damage must not spread to the other object, and an object named twice
        // is reported once.
        ASSERT_EQ(report.client_manifest->failures.size(), 1u);
        const ClientObjectFinding& failure = report.client_manifest->failures[0];
        const std::string object = client_object_path(platform::sha256_hex(damaged.object));
        EXPECT_EQ(failure.object, object);
        EXPECT_EQ(failure.named_by, damaged.named_by);
        EXPECT_TRUE(full_text(failure.failure).starts_with(damaged.failure)) << full_text(failure.failure);
        const std::string text = render_patch_folder_report(report);
        // Ties the heading, with the object and what names it, to the failure on the next line, so
        // a right text under the wrong object would not pass.
        EXPECT_NE(text.find("[FALHA] " + object + " (" + damaged.named_by + ")\n  " + damaged.failure),
                  std::string::npos)
            << text;
        EXPECT_TRUE(text.ends_with("Resultado do manifesto: 1 de 2 objetos falharia(m).\n")) << text;
    }
}

TEST(CheckPatchClientManifest, AManifestThatDoesNotReadIsRefusedWithTheReadersFailure) {
    const std::string manifest = render_client_manifest(ClientManifestFolder::manifest(2));
    const std::vector<std::pair<std::string, std::string>> manifests = {
        {manifest.substr(0, manifest.rfind('{')), "CLIENT_MANIFEST_COUNT: cabecalho diz 2 arquivos e 2 entradas"},
        {manifest.substr(0, manifest.size() - 1), "CLIENT_MANIFEST_LINE: linha 5 invalida"},
        {"{\"format\":\"tarvo-client\",\"version\":1,\"index\":2,\"files\":1,\"entries\":0}\n"
         "{\"file\":\"../fora.txt\",\"size\":1,\"sha256\":\"" +
             std::string(64, 'a') + "\"}\n",
         "CLIENT_MANIFEST_PATH: linha 2"},
    };
    for (const auto& [bytes, failure] : manifests) {
        SCOPED_TRACE(failure);
        const ClientManifestFolder folder;
        folder.write_manifest(bytes);
        const PatchFolderReport report = folder.check();
        ASSERT_TRUE(report.client_manifest);
        ASSERT_TRUE(report.client_manifest->read_failure);
        EXPECT_TRUE(full_text(*report.client_manifest->read_failure).starts_with(failure))
            << full_text(*report.client_manifest->read_failure);
        EXPECT_FALSE(report.passed());
        // A manifest that cannot be read gets a heading of its own in place of the counts and
        // object results.
        EXPECT_NE(render_patch_folder_report(report).find("Manifesto do cliente cliente/manifest.jsonl recusado:\n  " +
                                                          failure),
                  std::string::npos);
    }
}

// A player's run refuses a manifest of another index than its history after the pending patches:
// a manifest that is not of the list's newest patch fails every up-to-date player's check.
TEST(CheckPatchClientManifest, AManifestOfAnotherIndexThanTheListsNewestFails) {
    // One below and one above the list's newest index, 2: a manifest that is behind and one that
    // is ahead both fail.
    for (const std::uint64_t index : {1u, 3u}) {
        SCOPED_TRACE(index);
        const ClientManifestFolder folder;
        folder.write_manifest(render_client_manifest(ClientManifestFolder::manifest(index)));
        const PatchFolderReport report = folder.check();
        ASSERT_TRUE(report.client_manifest);
        ASSERT_TRUE(report.client_manifest->index_failure);
        // The objects are sound, so the wrong index has to be reported by itself and not as object
        // failures.
        EXPECT_TRUE(report.client_manifest->failures.empty());
        EXPECT_FALSE(report.passed());
        const std::string i = std::to_string(index);
        EXPECT_NE(render_patch_folder_report(report).find("[FALHA] cliente/manifest.jsonl: indice " + i +
                                                          ", o ultimo de plist.txt e 2\n"
                                                          "  CLIENT_MANIFEST_INDEX: o manifesto descreve o indice " +
                                                          i + ", o cliente esta no indice 2; nada foi alterado\n"),
                  std::string::npos)
            << render_patch_folder_report(report);
        // Publishing checks the folder before it writes the manifest of the new index.
        const PatchFolderReport without = folder.check_without_manifest();
        // The wrong manifest is still in the folder; with that part switched off it is neither
        // read nor held against the patches.
        EXPECT_FALSE(without.client_manifest);
        EXPECT_TRUE(without.passed());
    }
}

// Takes a picture of a folder as a map from relative path to content, so two of them can be
// compared with one EXPECT_EQ. Added, missing and changed files all make a difference; file times
// do not.
std::map<std::string, std::string> client_files(const std::filesystem::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        std::ifstream in(entry.path(), std::ios::binary);
        // Paths use forward slashes on each platform. Folders get a marker in place of content, so
        // a new empty folder is noticed too, and the stream opened on a folder is never read.
        files[entry.path().lexically_relative(root).generic_string()] =
            entry.is_regular_file() ? std::string(std::istreambuf_iterator<char>(in), {}) : "<pasta>";
    }
    return files;
}

TEST(CheckPatch, AgainstAClientOnlyItsPendingPatchesArePlannedAndTheClientStaysAsItWas) {
    PatchFolder folder;
    folder.list("1 base.thor\n2 merge.thor\n3 ini.thor\n4 solto.thor\n");
    // Index 1 is already in the client's history, so this patch must not appear in the report at
    // all.
    folder.archive("base.thor", loose_patch({{"nunca.txt", "x"}}));
    folder.archive("merge.thor", merging_patch("main.grf"));
    // Names another GRF than the client's DATA.INI, which turns the note of a check without a
    // client into a failure.
    folder.archive("ini.thor", loose_patch({{"leia.txt", "x"}, {"DATA.INI", "[Data]\r\n0=outro.grf\r\n"}}));
    folder.archive("solto.thor", loose_patch({{"data/novo.txt", "novo"}}));

    test::ClientFolder client;
    client.write_history("Autopatch Tarvo.dat", 1);
    // The target exists as an empty GRF, so merge.thor fails because DATA.INI does not list
    // main.grf, and not because the file is missing.
    grf::test::write_grf(client.path("main.grf"), std::vector<grf::test::GrfEntrySpec>{});
    // Taken after the last write of the setup; any later difference would be the work of the
    // check.
    const auto before = client_files(client.root());

    const PatchFolderReport report = folder.check(client.root());
    ASSERT_TRUE(report.history);
    EXPECT_EQ(report.history->index, 1u);
    ASSERT_EQ(report.patches.size(), 3u);
    EXPECT_EQ(report.patches[0].entry.name, "merge.thor");
    EXPECT_EQ(failure_text(report.patches[0]), "PATCH_APPLY: merge.thor: GRF_NOT_IN_DATA_INI_CHAIN: main.grf");
    EXPECT_EQ(failure_text(report.patches[1]), "PATCH_APPLY: ini.thor: DATA_INI_CHANGE_BLOCKED");
    // The last patch is still planned and passes after two failures before it: one run shows the
    // state of each pending patch.
    EXPECT_EQ(failure_text(report.patches[2]), "(passou)");
    EXPECT_TRUE(report.patches[2].notes.empty());
    EXPECT_FALSE(report.passed());
    // Compared after a run with both failing and passing patches, since neither may write to the
    // client.
    EXPECT_EQ(client_files(client.root()), before);
}

TEST(CheckPatch, AClientWhoseHistoryTheListDoesNotKnowIsRefused) {
    PatchFolder folder;
    // The list begins at 2 while the client's history stands at 1, so there is no row from which
    // its pending patches could be counted.
    folder.list("2 a.thor\n");
    test::ClientFolder client;
    client.write_history("TARVO RPG.dat", 1);
    const PatchFolderReport report = folder.check(client.root());
    ASSERT_TRUE(report.client_failure);
    EXPECT_EQ(full_text(*report.client_failure), "STATE_UNKNOWN: TARVO RPG.dat, indice 1 nao existe no host");
    EXPECT_FALSE(report.passed());

    // A folder with no client in it is refused earlier, as no game folder, and not for its
    // history.
    test::ClientFolder empty(test::ClientFolder::Contents::empty);
    const PatchFolderReport refused = folder.check(empty.root());
    ASSERT_TRUE(refused.client_failure);
    EXPECT_TRUE(full_text(*refused.client_failure).starts_with("GAME_FOLDER: "));
}

}  // namespace
}  // namespace tarvo::test
