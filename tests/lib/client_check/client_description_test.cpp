/*
 * Builds client folders and checks how they are turned into a manifest and a store of objects.
 * Loose files are described whole, while an archive listed in DATA.INI is described entry by
 * entry. describe_client passes each content with its SHA-256 to a sink, and
 * publish_client_manifest writes the manifest and the compressed objects to a second folder. The
 * last test checks that a client with an unusable name or archive gives a failure that names the
 * culprit.
 */
#include "client_check/client_description.h"

#include <gtest/gtest.h>

#include <vector>

#include "client_check/client_objects.h"
#include "grf/common/zlib_stream.h"
#include "platform/sha256.h"
#include "support/archives/grf_writer.h"
#include "support/client_folder.h"

namespace tarvo::test {
namespace {

std::vector<grf::test::GrfEntrySpec> sample_entries() {
    // The b entry comes before the a entry on purpose, so a sorted result cannot come from keeping
    // the archive's order. The entry with flags 0x00 must not appear in the manifest.
    return {{.name = "data\\sprite\\b.spr", .content = "sprite b"},
            {.name = "data\\sprite\\a.spr", .content = "sprite a"},
            {.name = "data\\\xe9.txt", .content = ""},
            {.name = "data\\folder", .content = "", .flags = 0x00}};
}

// A client folder with loose files, a GRF archive that DATA.INI lists, and the files the tool
// never lists.
void fill_client(const ClientFolder& client) {
    client.write("DATA.INI", "[Data]\r\n0=data.grf\r\n");
    client.write("System/itemInfo.lub", "item info");
    client.write("BGM/01.mp3", "music");
    client.write("other.grf", "a GRF file that DATA.INI does not list is a loose file");
    client.write("Autopatch Tarvo.lock", "");
    client.write(".tarvo-repair/logs/x.jsonl", "{}");
    client.write_history("TARVO RPG.dat", 12);
    grf::test::write_grf(client.path("data.grf"), sample_entries());
}

TEST(ClientDescription, ListsLooseFilesWholeAndArchivesByEntryInByteOrder) {
    ClientFolder client;
    fill_client(client);
    std::vector<std::string> sunk;
    const auto manifest =
        describe_client(client.root(), 12, [&](std::string_view sha256, std::span<const std::uint8_t> content) {
            // The digest handed to the sink must belong to the uncompressed content that comes
            // with it.
            EXPECT_EQ(platform::sha256_hex(std::as_bytes(content)), sha256);
            sunk.emplace_back(sha256);
            return Status{};
        });
    ASSERT_TRUE(manifest) << full_text(manifest.error());
    EXPECT_EQ(manifest->index, 12u);
    std::vector<std::string> files;
    for (const ClientFile& file : manifest->files) files.push_back(file.path);
    // Byte order puts capitals before small letters, so System comes ahead of kelmon.exe. DATA.INI
    // is absent, and data.grf appears under archives instead.
    EXPECT_EQ(files, (std::vector<std::string>{"BGM/01.mp3", "System/itemInfo.lub", "kelmon.exe", "other.grf"}));
    EXPECT_EQ(manifest->files[1].size, 9u);
    EXPECT_EQ(manifest->files[1].sha256, platform::sha256_hex(std::string_view("item info")));
    ASSERT_EQ(manifest->archives.size(), 1u);
    EXPECT_EQ(manifest->archives[0].path, "data.grf");
    // The single byte E9 from the archive comes out as the UTF-8 pair C3 A9. That name sorts last
    // because C3 is greater than the letter s when bytes are compared as unsigned.
    const std::vector<ClientEntry> expected = {
        {"data\\sprite\\a.spr", 8, platform::sha256_hex(std::string_view("sprite a"))},
        {"data\\sprite\\b.spr", 8, platform::sha256_hex(std::string_view("sprite b"))},
        {"data\\\xc3\xa9.txt", 0, platform::sha256_hex(std::string_view(""))}};
    EXPECT_EQ(manifest->archives[0].entries, expected);
    // Four loose files and three entries. The archive itself is not passed on as a whole.
    EXPECT_EQ(sunk.size(), 7u);
}

TEST(ClientDescription, PublishingWritesTheManifestAndEachObjectOnceTheSameEveryTime) {
    ClientFolder client;
    fill_client(client);
    client.write("copy.txt", "sprite a");  // the same content as an entry: one object
    ClientFolder out(ClientFolder::Contents::empty);

    const auto first = publish_client_manifest(client.root(), out.root(), 12);
    ASSERT_TRUE(first) << full_text(first.error());
    // The copy makes five loose files and three entries, eight contents in all, but two are
    // identical and share one object.
    EXPECT_EQ(first->objects_written, 7u);
    const std::string manifest_bytes = out.read("manifest.jsonl");
    EXPECT_EQ(manifest_bytes, render_client_manifest(first->manifest));
    const auto reread = read_client_manifest(manifest_bytes);
    ASSERT_TRUE(reread) << full_text(reread.error());
    // Reading the written manifest back must give an equal value, so rendering loses nothing.
    EXPECT_EQ(*reread, first->manifest);

    const std::string digest = platform::sha256_hex(std::string_view("sprite a"));
    const std::string object = out.read(client_object_path(digest));
    // The object is stored as a zlib stream, although its name is the digest of the uncompressed
    // bytes. The bound of 100 is ample for 8 bytes of content.
    const auto inflated =
        grf::inflate_zlib(std::span(reinterpret_cast<const std::uint8_t*>(object.data()), object.size()), 100);
    ASSERT_TRUE(inflated);
    EXPECT_EQ(std::string(inflated->begin(), inflated->end()), "sprite a");
    // The first two digits of the digest name a subfolder: a digest starting ab12 is stored in
    // objetos/ab under its full name.
    EXPECT_EQ(client_object_path(digest), "objetos/" + digest.substr(0, 2) + "/" + digest);

    const auto second = publish_client_manifest(client.root(), out.root(), 12);
    ASSERT_TRUE(second) << full_text(second.error());
    // With every object already present nothing is written again, and the manifest must come out
    // byte for byte the same.
    EXPECT_EQ(second->objects_written, 0u);
    EXPECT_EQ(out.read("manifest.jsonl"), manifest_bytes);
    EXPECT_EQ(out.read(client_object_path(digest)), object);
}

TEST(ClientDescription, RefusesAClientItCannotDescribeTruly) {
    // Only a part of the failure text is compared, so further context around it does not break the
    // test.
    struct Case {
        const char* what;
        void (*damage)(const ClientFolder&);
        const char* failure_part;
    };
    // DATA.INI still lists data.grf, so replacing it with plain text is an error, whereas
    // other.grf holds plain text too and passes as a loose file. Both entry cases replace the
    // archive with one that has a single bad entry, leaving no other cause for the refusal.
    const Case cases[] = {
        {"unsafe name", [](const ClientFolder& c) { c.write("readme~1.txt", "x"); },
         "arquivo readme~1.txt: PATH_UNSAFE"},
        {"listed archive that does not open", [](const ClientFolder& c) { c.write("data.grf", "not an archive"); },
         "arquivo data.grf: ARCHIVE_OPEN"},
        {"enciphered entry",
         [](const ClientFolder& c) {
             const std::vector<grf::test::GrfEntrySpec> entries = {{.name = "a.spr", .content = "x", .flags = 0x03}};
             grf::test::write_grf(c.path("data.grf"), entries);
         },
         "entrada cifrada: a.spr"},
        {"entry name outside the rules",
         [](const ClientFolder& c) {
             const std::vector<grf::test::GrfEntrySpec> entries = {{.name = "..\\a.spr", .content = "x"}};
             grf::test::write_grf(c.path("data.grf"), entries);
         },
         "entrada ..\\a.spr: PATH_UNSAFE"},
    };
    for (const Case& c : cases) {
        // Each case gets a new folder, so damage need not be undone.
        ClientFolder client;
        fill_client(client);
        c.damage(client);
        const auto manifest =
            describe_client(client.root(), 1, [](std::string_view, std::span<const std::uint8_t>) { return Status{}; });
        ASSERT_FALSE(manifest) << c.what;
        EXPECT_NE(full_text(manifest.error()).find(c.failure_part), std::string::npos) << full_text(manifest.error());
    }
}

}  // namespace
}  // namespace tarvo::test
