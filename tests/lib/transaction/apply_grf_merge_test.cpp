// Whole transactions of GRF-merging patches: the target archive is rebuilt in the transaction
// folder, verified, and published as one file together with the history.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "apply_test_client.h"
#include "file_safety/file_hash.h"
#include "grf/reader/grf_archive.h"
#include "history/cache.h"
#include "platform/sha256.h"
#include "support/archives/grf_writer.h"

namespace tarvo::test {
namespace {

using grf::test::ThorArchiveSpec;

// A failed read comes back as the error text in angle brackets, so the comparison in the test
// fails and shows the reason instead of dereferencing an empty result.
std::string content_of(grf::GrfArchive& archive, const std::string& name) {
    const auto bytes = archive.read_entry(name);
    if (!bytes) return "<" + bytes.error().text() + ">";
    return std::string(bytes->begin(), bytes->end());
}

// Starts every test with a main.grf that holds one entry for each fate: kept, removed and
// replaced. main.grf is also listed in the DATA.INI that TransactionClient writes, and the patches
// here that set no target_grf are expected to land in it.
class ApplyGrfMerge : public ::testing::Test {
protected:
    void SetUp() override {
        const std::vector<grf::test::GrfEntrySpec> entries = {
            {.name = "data\\keep.txt", .content = "untouched"},
            {.name = "data\\old.txt", .content = "to be removed"},
            {.name = "data\\replace.txt", .content = "old version"},
        };
        grf::test::write_grf(client.game_dir() / "main.grf", entries);
    }

    TransactionClient client;
};

TEST_F(ApplyGrfMerge, MergesAddsReplacesAndRemovesInsideTheTargetArchive) {
    ThorArchiveSpec description;
    description.merge_flag = 1;
    // One file for each case: an addition, a replacement, a removal, and a removal of an entry the
    // archive never had, which must not make the transaction fail.
    description.files = {thor_file("data\\new.txt", "brand new"), thor_file("data\\replace.txt", "new version"),
                         thor_removal("data\\old.txt"), thor_removal("data\\never-there.txt")};
    // The patch archive is written after this snapshot, but it lies under .tarvo-repair, which
    // snapshot() skips, so it cannot show up as a difference.
    const auto before = client.snapshot();

    ASSERT_TRUE(client.apply(client.archive("merge.thor", description), kStartIndex + 1).has_value());

    auto archive = grf::GrfArchive::open(client.game_dir() / "main.grf");
    ASSERT_TRUE(archive.has_value()) << archive.error().text();
    // Three entries at the start, plus new.txt, minus old.txt, gives three again; the replacement
    // and the removal of the missing entry leave the count alone.
    EXPECT_EQ(archive->entries().size(), 3u);
    EXPECT_EQ(content_of(*archive, "data\\keep.txt"), "untouched");
    EXPECT_EQ(content_of(*archive, "data\\new.txt"), "brand new");
    EXPECT_EQ(content_of(*archive, "data\\replace.txt"), "new version");
    EXPECT_FALSE(archive->get_entry("data\\old.txt").has_value());
    EXPECT_EQ(client.read("Autopatch Tarvo.dat"), encode_cache(kStartIndex + 1));
    // Entries are merged into the archive, never written as loose files.
    auto after = client.snapshot();
    // The two files that are meant to change are taken out of both maps. What remains must match
    // exactly, so a loose data/new.txt would make the comparison fail.
    after.erase("main.grf");
    after.erase("Autopatch Tarvo.dat");
    auto expected = before;
    expected.erase("main.grf");
    expected.erase("Autopatch Tarvo.dat");
    EXPECT_EQ(after, expected);

    const auto journal = nlohmann::json::parse(*client.read(".tarvo-repair/active.json"));
    EXPECT_EQ(journal.at("status"), "completed");
    // However many entries are merged, the archive counts as one op. The history comes last, after
    // the archive it vouches for.
    ASSERT_EQ(journal.at("ops").size(), 2u);
    EXPECT_EQ(journal.at("ops")[0].at("relative"), "main.grf");
    EXPECT_EQ(journal.at("ops")[1].at("relative"), "Autopatch Tarvo.dat");
    const auto events = client.event_names();
    EXPECT_NE(std::find(events.begin(), events.end(), "grf_chain"), events.end());
}

// An archive this large is hashed on a second core while its stage and its backup are flushed:
// the journal's digests must still be those of the files.
TEST_F(ApplyGrfMerge, ALargeArchiveIsRecordedWithTheDigestsOfItsFiles) {
    // The gap, not the content, makes this archive large: the entry itself holds only nine bytes.
    grf::test::write_grf(client.game_dir() / "main.grf",
                         std::vector<grf::test::GrfEntrySpec>{
                             {.name = "data\\keep.txt", .content = "untouched", .gap = kHashBesideMinimum}});
    // This has to be computed before apply(), which replaces main.grf; afterwards the old bytes
    // could no longer be read from that path.
    const auto before_sha = platform::sha256_hex(*client.read("main.grf"));
    ThorArchiveSpec description;
    description.merge_flag = 1;
    description.files = {thor_file("data\\new.txt", "brand new")};

    ASSERT_TRUE(client.apply(client.archive("merge.thor", description), kStartIndex + 1).has_value());

    auto archive = grf::GrfArchive::open(client.game_dir() / "main.grf");
    ASSERT_TRUE(archive.has_value()) << archive.error().text();
    EXPECT_EQ(content_of(*archive, "data\\keep.txt"), "untouched");
    EXPECT_EQ(content_of(*archive, "data\\new.txt"), "brand new");
    const auto journal = nlohmann::json::parse(*client.read(".tarvo-repair/active.json"));
    EXPECT_EQ(journal.at("status"), "completed");
    // Indexing a const JSON array past its end is undefined behaviour, so the test must stop here
    // if there are no ops.
    ASSERT_FALSE(journal.at("ops").empty());
    EXPECT_EQ(journal.at("ops")[0].at("before_sha"), before_sha);
    EXPECT_EQ(journal.at("ops")[0].at("after_sha"), platform::sha256_hex(*client.read("main.grf")));
}

// The INI spells the name Patch.GRF, while the patch and the file on disk use patch.grf. Its key
// is 3, with 1 and 2 absent, so a gap in the numbering must not hide the entry either.
TEST_F(ApplyGrfMerge, TargetNamedByTheArchiveIsFoundInDataIniIgnoringCase) {
    client.write("DATA.INI", "[Data]\n0=data.grf\n3=Patch.GRF\n");
    grf::test::write_grf(client.game_dir() / "patch.grf", std::vector<grf::test::GrfEntrySpec>{});
    ThorArchiveSpec description;
    description.merge_flag = 1;
    description.target_grf = "patch.grf";
    // The name is stored with the single byte E9 for each accented letter and is looked up below
    // as UTF-8, C3 A9. Loose files with such names are refused for an ordinary patch; entries
    // inside an archive are not.
    description.files = {thor_file("data\\\xE9t\xE9.txt", "accented names are fine inside an archive")};

    ASSERT_TRUE(client.apply(client.archive("named.thor", description), kStartIndex + 1).has_value());

    auto archive = grf::GrfArchive::open(client.game_dir() / "patch.grf");
    ASSERT_TRUE(archive.has_value()) << archive.error().text();
    EXPECT_EQ(content_of(*archive, "data\\\xC3\xA9t\xC3\xA9.txt"), "accented names are fine inside an archive");
}

TEST_F(ApplyGrfMerge, DamagedTargetArchiveIsRefusedBeforeAnythingChanges) {
    // Overwrites the valid archive from SetUp. The snapshot below is taken after this, so it holds
    // the damaged bytes, and the test proves that the refusal leaves even those as they were.
    client.write("main.grf", "not a grf archive at all, but long enough to be looked at");
    ThorArchiveSpec description;
    description.merge_flag = 1;
    description.files = {thor_file("data\\new.txt", "x")};
    const auto before = client.snapshot();

    const auto result = client.apply(client.archive("merge.thor", description), kStartIndex + 1);

    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(outer_text(result.error()), "GRF_STAGE_OPEN");
    EXPECT_EQ(client.snapshot(), before);
    // Holds both when no transaction folder was made and when one was made and removed again,
    // since a missing "transactions" folder also gives an empty list.
    EXPECT_TRUE(client.transaction_folders().empty());
}

}  // namespace
}  // namespace tarvo::test
