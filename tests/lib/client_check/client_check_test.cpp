/*
 * Describes a healthy client folder as a manifest, damages the folder in one way at a time and
 * checks what check_client reports. SetUp writes the files and takes the manifest before any
 * damage, so that manifest is the reference for the rest of the test. The check helper runs the
 * comparison and also watches the progress callback. Snapshots of the folder before and after show
 * that checking leaves the files untouched, and restore brings the folder back between cases.
 */
#include "client_check/client_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

#include "client_check/client_description.h"
#include "support/archives/grf_writer.h"
#include "support/client_folder.h"

namespace tarvo::test {
namespace {

using Kind = ClientProblem::Kind;

// The position in the vector equals the number in the name, so entries[7] is s7.spr, and tests
// rely on this when they damage an entry by index. Sizes run from 1000 to 2443 bytes. The empty
// file at the end makes 41 entries.
std::vector<grf::test::GrfEntrySpec> archive_entries() {
    std::vector<grf::test::GrfEntrySpec> entries;
    for (int i = 0; i < 40; ++i)
        entries.push_back({.name = "data\\sprite\\s" + std::to_string(i) + ".spr",
                           .content = std::string(1000 + 37 * i, static_cast<char>('a' + i % 26))});
    entries.push_back({.name = "data\\empty.txt", .content = ""});
    return entries;
}

// Every file in the folder with its bytes, to prove that a check changed nothing.
std::map<std::string, std::string> snapshot(const ClientFolder& client) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(client.root()))
        if (entry.is_regular_file()) {
            // Cuts the root and one separator from the front: with the root /tmp/c, the path
            // /tmp/c/System/itemInfo.lub becomes System/itemInfo.lub. The generic form has forward
            // slashes on every platform, so the keys suit client.read.
            const std::string relative =
                std::filesystem::path(entry.path().native().substr(client.root().native().size() + 1)).generic_string();
            files[relative] = client.read(relative);
        }
    return files;
}

// Used by both SetUp and restore, so a restored archive has the entries the manifest was made
// from.
void write_archives(const ClientFolder& client) {
    grf::test::write_grf(client.path("data.grf"), archive_entries());
    const std::vector<grf::test::GrfEntrySpec> small = {{.name = "data\\a.txt", .content = "rdata a"}};
    grf::test::write_grf(client.path("rdata.grf"), small);
}

// A reference client, described by its manifest, for the player's copy to be damaged.
class ClientCheck : public ::testing::Test {
protected:
    void SetUp() override {
        client_.write("DATA.INI", "[Data]\r\n0=data.grf\r\n1=rdata.grf\r\n");
        client_.write("System/itemInfo.lub", std::string(5000, 'i'));
        client_.write("dinput.dll", "MZ dll bytes");
        write_archives(client_);
        // The sink ignores the content because only the manifest is needed here. It still has to
        // return a good Status for the description to go on.
        auto described = describe_client(client_.root(), 5,
                                         [](std::string_view, std::span<const std::uint8_t>) { return Status{}; });
        ASSERT_TRUE(described) << full_text(described.error());
        manifest_ = std::move(*described);
    }

    ClientCheckReport check() {
        std::uint64_t last = 0;
        bool finished = false;
        // Progress may stand still but not go back, and may not pass the total. The flag is set
        // anew on each call, so it tells whether the last one reached the total. That is demanded
        // of damaged clients too, and a check that makes no call at all fails.
        const auto report = check_client(client_.root(), manifest_, [&](std::uint64_t checked, std::uint64_t total) {
            EXPECT_GE(checked, last);
            EXPECT_LE(checked, total);
            last = checked;
            finished = checked == total;
        });
        EXPECT_TRUE(report) << full_text(report.error());
        EXPECT_TRUE(finished);
        // Falls back to an empty report so that a failed check is recorded above without reading a
        // missing value.
        return report ? *report : ClientCheckReport{};
    }

    // Puts back what a case damaged.
    void restore() {
        // One case leaves a folder under this name, which has to go before a file can be written
        // there.
        client_.remove("dinput.dll");
        client_.write("dinput.dll", "MZ dll bytes");
        client_.write("System/itemInfo.lub", std::string(5000, 'i'));
        write_archives(client_);
    }

    ClientFolder client_;
    ClientManifest manifest_;
};

TEST_F(ClientCheck, ACleanClientMatchesEveryListedFileAndEntry) {
    const ClientCheckReport report = check();
    EXPECT_TRUE(report.clean());
    // dinput.dll, kelmon.exe, System/itemInfo.lub and the two archives.
    EXPECT_EQ(report.files_checked, 5u);
    // 41 entries in data.grf and one in rdata.grf.
    EXPECT_EQ(report.entries_checked, 42u);
    EXPECT_EQ(report.extra_entries, 0u);
    EXPECT_EQ(report.bytes_checked, client_check_total(manifest_));
}

TEST_F(ClientCheck, EachKindOfDamageIsFoundByNameAndNothingChanges) {
    // The damage is a plain function pointer, so the lambdas can capture nothing and receive the
    // folder as an argument. The third field of a problem names the archive entry and is empty
    // when a whole file is concerned.
    struct Case {
        const char* what;
        void (*damage)(const ClientFolder&);
        std::vector<ClientProblem> found;
    };
    // The flipped byte keeps the file at 12 bytes, so size alone cannot reveal it. An archive that
    // cannot be opened or whose table is broken gives one problem for the archive, not one for
    // each entry.
    const Case cases[] = {
        {"missing loose file",
         [](const ClientFolder& c) { c.remove("dinput.dll"); },
         {{Kind::missing, "dinput.dll", {}}}},
        {"truncated loose file",
         [](const ClientFolder& c) { c.write("System/itemInfo.lub", std::string(4000, 'i')); },
         {{Kind::damaged, "System/itemInfo.lub", {}}}},
        {"one flipped byte",
         [](const ClientFolder& c) { c.write("dinput.dll", "MZ dll bytez"); },
         {{Kind::damaged, "dinput.dll", {}}}},
        {"folder where a file belongs",
         [](const ClientFolder& c) {
             c.remove("dinput.dll");
             c.make_folder("dinput.dll");
         },
         {{Kind::missing, "dinput.dll", {}}}},
        {"missing entry",
         [](const ClientFolder& c) {
             std::vector<grf::test::GrfEntrySpec> entries = archive_entries();
             entries.erase(entries.begin() + 3);
             grf::test::write_grf(c.path("data.grf"), entries);
         },
         {{Kind::missing, "data.grf", "data\\sprite\\s3.spr"}}},
        {"damaged entry",
         [](const ClientFolder& c) {
             std::vector<grf::test::GrfEntrySpec> entries = archive_entries();
             // Turns a letter h into a capital H. The archive is then written with a valid stream,
             // so the entry unpacks well and differs only in content.
             entries[7].content[100] ^= 0x20;
             grf::test::write_grf(c.path("data.grf"), entries);
         },
         {{Kind::damaged, "data.grf", "data\\sprite\\s7.spr"}}},
        {"entry whose stream is broken",
         [](const ClientFolder& c) {
             std::vector<grf::test::GrfEntrySpec> entries = archive_entries();
             // Here the compressed bytes are changed instead, so the entry is damaged in its
             // stream while the table and the other entries stay readable.
             std::string stream = grf::test::zlib_stream(entries[9].content);
             stream[stream.size() / 2] ^= 0x55;
             entries[9].stream = stream;
             grf::test::write_grf(c.path("data.grf"), entries);
         },
         {{Kind::damaged, "data.grf", "data\\sprite\\s9.spr"}}},
        {"broken table",
         [](const ClientFolder& c) {
             grf::test::write_grf(c.path("data.grf"), archive_entries(), {.table_stream = std::string("not zlib")});
         },
         {{Kind::unreadable, "data.grf", {}}}},
        {"half-copied archive",
         [](const ClientFolder& c) {
             const std::string whole = c.read("data.grf");
             c.write("data.grf", whole.substr(0, whole.size() / 2));
         },
         {{Kind::unreadable, "data.grf", {}}}},
        {"missing archive", [](const ClientFolder& c) { c.remove("rdata.grf"); }, {{Kind::missing, "rdata.grf", {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.damage(client_);
        // Taken after the damage, since the aim is to show that the check neither repairs nor
        // alters what it finds.
        const auto before = snapshot(client_);
        const ClientCheckReport report = check();
        EXPECT_EQ(report.problems, c.found);
        EXPECT_EQ(snapshot(client_), before);
        restore();
        // A clean result shows that restore undid the damage, so no case can inherit problems from
        // the one before.
        EXPECT_TRUE(check().clean());
    }
}

TEST_F(ClientCheck, ExtraFilesAndEntriesAreCountedAndLeftAlone) {
    client_.write("ScreenShot/shot001.jpg", "player's own");
    std::vector<grf::test::GrfEntrySpec> entries = archive_entries();
    entries.push_back({.name = "data\\custom\\mine.spr", .content = "custom"});
    // An entry with flags 0x00 is not counted, which is why two additions raise extra_entries by
    // just one.
    entries.push_back({.name = "data\\custom", .content = "", .flags = 0x00});
    grf::test::write_grf(client_.path("data.grf"), entries);
    const auto before = snapshot(client_);
    const ClientCheckReport report = check();
    EXPECT_TRUE(report.clean());
    EXPECT_EQ(report.extra_entries, 1u);
    EXPECT_EQ(snapshot(client_), before);
}

// Entries far apart in the archive are read in separate pieces: a large entry the manifest does
// not list lies between the listed ones, and a damaged entry on each side of it is found.
TEST_F(ClientCheck, EntriesReadInSeparatePiecesAreEachJudged) {
    // Pseudo-random bytes barely compress, so these 3 MiB take up about as much room in the
    // archive and really push the listed entries apart. The fixed seed makes every run the same.
    std::string noise(3 << 20, '\0');
    std::uint32_t state = 12345;
    for (char& c : noise) {
        state = state * 1103515245 + 12345;
        c = static_cast<char>(state >> 24);
    }
    std::vector<grf::test::GrfEntrySpec> entries = archive_entries();
    // Both changes must come before the insertion at position 20, which moves later entries up by
    // one: afterwards entries[30] would be s29.
    entries[2].content[10] ^= 0x20;
    entries[30].content[10] ^= 0x20;
    entries.insert(entries.begin() + 20, {.name = "data\custom\noise.bin", .content = noise});
    grf::test::write_grf(client_.path("data.grf"), entries);
    const ClientCheckReport report = check();
    // The vectors are compared in order, so the problem before the gap must be reported ahead of
    // the one after it.
    EXPECT_EQ(report.problems, (std::vector<ClientProblem>{{Kind::damaged, "data.grf", "data\\sprite\\s2.spr"},
                                                           {Kind::damaged, "data.grf", "data\\sprite\\s30.spr"}}));
    // Damaged entries count as checked too, so the number is the same as for a clean client.
    EXPECT_EQ(report.entries_checked, 42u);
    EXPECT_EQ(report.extra_entries, 1u);
}

TEST_F(ClientCheck, ProblemsAreNamedForThePlayer) {
    // The text is the word for the kind, then the file, then the entry when there is one.
    EXPECT_EQ(problem_text({Kind::missing, "dinput.dll", {}}), "ausente: dinput.dll");
    EXPECT_EQ(problem_text({Kind::damaged, "data.grf", "data\\a.spr"}), "danificado: data.grf: data\\a.spr");
    EXPECT_EQ(problem_text({Kind::unreadable, "data.grf", {}}), "ilegivel: data.grf");
}

}  // namespace
}  // namespace tarvo::test
