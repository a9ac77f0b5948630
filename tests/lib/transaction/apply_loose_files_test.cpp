// Whole transactions of loose-files patches: every change of the game folder is backed up,
// journaled, published and read back, and the launcher history advances with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "apply_test_client.h"
#include "driver/program_guard.h"
#include "history/cache.h"
#include "platform/sha256.h"

namespace tarvo::test {
namespace {

using grf::test::ThorArchiveSpec;

// A missing file reads as an empty string, not as an error, so callers that must tell the two
// apart have to check for existence themselves.
std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// If the journal is missing, the text is empty and the parser throws, which fails the test.
nlohmann::json active_journal(const TransactionClient& client) {
    return nlohmann::json::parse(read_text(client.repair_dir() / "active.json"));
}

// The journal's ops by relative path.
std::map<std::string, nlohmann::json> ops_by_file(const nlohmann::json& journal) {
    std::map<std::string, nlohmann::json> ops;
    // The key is the path as the journal spells it, with its separators and letter case unchanged.
    // If two ops had the same path, the later one would replace the earlier, so tests that care
    // about the number of ops check the array itself.
    for (const auto& op : journal.at("ops")) ops[op.at("relative").get<std::string>()] = op;
    return ops;
}

std::ptrdiff_t count(const std::vector<std::string>& names, const std::string& name) {
    return std::count(names.begin(), names.end(), name);
}

TEST(ApplyLooseFiles, PublishesNewReplacedAndRemovedFilesWithTheHistory) {
    TransactionClient client;
    client.write("data/readme.txt", "old text");
    client.write("data/old.txt", "to be removed");
    ThorArchiveSpec description;
    // The second name uses a backslash on purpose: it must reach the same file as data/readme.txt,
    // while the journal keeps the spelling of the archive, which is why the op is looked up below
    // with a backslash.
    description.files = {thor_file("data/new.txt", "brand new"), thor_file("data\\readme.txt", "new text"),
                         thor_removal("data/old.txt"), thor_removal("data/never-there.txt")};

    ASSERT_TRUE(client.apply(client.archive("loose.thor", description), kStartIndex + 1).has_value());

    EXPECT_EQ(client.read("data/new.txt"), "brand new");
    EXPECT_EQ(client.read("data/readme.txt"), "new text");
    EXPECT_EQ(client.read("data/old.txt"), std::nullopt);
    EXPECT_EQ(client.read("Autopatch Tarvo.dat"), encode_cache(kStartIndex + 1));

    const nlohmann::json journal = active_journal(client);
    EXPECT_EQ(journal.at("status"), "completed");
    EXPECT_EQ(journal.at("index"), kStartIndex + 1);
    // Four ops for the files of the archive, including the removal that finds nothing to remove,
    // and one for the history. The history must be last, so that it advances only after the files
    // it stands for.
    ASSERT_EQ(journal.at("ops").size(), 5u);
    EXPECT_EQ(journal.at("ops").back().at("relative"), "Autopatch Tarvo.dat");
    // Not const, because operator[] on a map may insert. A path without an op yields a null value,
    // and at() then throws, so a missing op still fails the test.
    auto ops = ops_by_file(journal);
    const auto sha = [](std::string_view text) { return platform::sha256_hex(text); };
    // A null digest means that there is no file on that side of the change: null before for a new
    // file, null after for a removed one, and null on both sides for the file that was never
    // there.
    EXPECT_EQ(ops["data/new.txt"].at("before_sha"), nullptr);
    EXPECT_EQ(ops["data/new.txt"].at("after_sha"), sha("brand new"));
    EXPECT_EQ(ops["data\\readme.txt"].at("before_sha"), sha("old text"));
    EXPECT_EQ(ops["data/old.txt"].at("after_sha"), nullptr);
    EXPECT_EQ(ops["data/old.txt"].at("backup"), true);
    EXPECT_EQ(ops["data/never-there.txt"].at("before_sha"), nullptr);
    EXPECT_EQ(ops["data/never-there.txt"].at("after_sha"), nullptr);
    // The earlier history is the one that the TransactionClient constructor wrote, at kStartIndex.
    EXPECT_EQ(ops["Autopatch Tarvo.dat"].at("before_sha"), sha(encode_cache(kStartIndex)));

    // The transaction folder keeps the journal and the backups; the working copies are gone.
    const auto folders = client.transaction_folders();
    ASSERT_EQ(folders.size(), 1u);
    // The journal names its transaction folder relative to the repair folder and with a forward
    // slash.
    EXPECT_EQ(journal.at("txn"), "transactions/" + folders.front());
    const auto transaction_dir = client.repair_dir() / "transactions" / folders.front();
    EXPECT_EQ(read_text(transaction_dir / "manifest.json"), read_text(client.repair_dir() / "active.json"));
    EXPECT_FALSE(std::filesystem::exists(transaction_dir / "stage"));
    EXPECT_FALSE(std::filesystem::exists(transaction_dir / "payload"));
    // A backup is named after the position of its op in the journal, so the op at position 2 has
    // its old bytes in backup/2. Ops without a backup leave a gap in the numbers, and no file may
    // exist there.
    for (std::size_t i = 0; i < journal.at("ops").size(); ++i) {
        const auto& op = journal.at("ops")[i];
        const auto backup = transaction_dir / "backup" / std::to_string(i);
        ASSERT_EQ(std::filesystem::exists(backup), op.at("backup").get<bool>()) << op.dump();
        if (op.at("backup")) {
            EXPECT_EQ(platform::sha256_hex(read_text(backup)), op.at("before_sha"));
        }
    }

    const auto events = client.event_names();
    EXPECT_EQ(count(events, "archive_validated"), 1);
    // One event for each op, so also for those that had no earlier file to back up, such as
    // data/new.txt.
    EXPECT_EQ(count(events, "backup_ready"), 5);
    EXPECT_EQ(count(events, "commit_file"), 5);
    EXPECT_EQ(count(events, "patch_complete"), 1);
}

TEST(ApplyLooseFiles, IdenticalDataIniIsCheckedAndLeftAlone) {
    TransactionClient client;
    const std::string data_ini = *client.read("DATA.INI");
    ThorArchiveSpec description;
    // The same bytes under another letter case: the patch says Data.INI, the folder has DATA.INI.
    // The match must ignore case, or the file would be treated as an ordinary change.
    description.files = {thor_file("Data.INI", data_ini), thor_file("data/a.txt", "a")};

    ASSERT_TRUE(client.apply(client.archive("ini.thor", description), kStartIndex + 1).has_value());

    EXPECT_EQ(client.read("DATA.INI"), data_ini);
    EXPECT_EQ(client.read("data/a.txt"), "a");
    const auto ops = ops_by_file(active_journal(client));
    // The two ops are data/a.txt and the history; the unchanged INI gets none.
    EXPECT_EQ(ops.size(), 2u);
    EXPECT_FALSE(ops.contains("Data.INI"));
    EXPECT_EQ(count(client.event_names(), "protected_ini_unchanged"), 1);
}

TEST(ApplyLooseFiles, ArchiveWithOnlyItsIntegrityListAdvancesOnlyTheHistory) {
    TransactionClient client;
    const auto before = client.snapshot();
    ThorArchiveSpec description;
    // The integrity list is neither published nor journaled, which leaves the history as the only
    // op. The index jumps by seven here, so a patch need not directly follow the last one applied.
    description.files = {thor_file("data.integrity", "")};

    ASSERT_TRUE(client.apply(client.archive("empty.thor", description), kStartIndex + 7).has_value());

    auto expected = before;
    // Comparing the whole folder, not just the history, also catches a data.integrity file written
    // by mistake.
    expected["Autopatch Tarvo.dat"] = encode_cache(kStartIndex + 7);
    EXPECT_EQ(client.snapshot(), expected);
    const auto journal = active_journal(client);
    ASSERT_EQ(journal.at("ops").size(), 1u);
    EXPECT_EQ(journal.at("ops")[0].at("relative"), "Autopatch Tarvo.dat");
}

// The run holds the client and launchers open for writing from its start (the program guard).
// The transaction must still back them up and publish over them.
TEST(ApplyLooseFiles, ReplacesExecutablesThatTheRunHoldsOpen) {
    TransactionClient client;
    client.write("TARVO RPG.exe", "MZ launcher");
    auto guard = guard_programs(client.game_dir());
    ASSERT_TRUE(guard.has_value()) << full_text(guard.error());
    // The two programs are the kelmon.exe that the client folder starts with and the launcher
    // written above. The guard has to be taken after that write to find both.
    ASSERT_EQ(guard->size(), 2u);
    // apply() passes these handles on in its context, so the transaction can deal with them. They
    // must stay open until then, or the test would only replace files that nobody holds.
    client.held() = std::move(*guard);
    ThorArchiveSpec description;
    description.files = {thor_file("kelmon.exe", "MZ new client"), thor_file("TARVO RPG.exe", "MZ new launcher")};

    const auto applied = client.apply(client.archive("exe.thor", description), kStartIndex + 1);
    ASSERT_TRUE(applied.has_value()) << full_text(applied.error());

    EXPECT_EQ(client.read("kelmon.exe"), "MZ new client");
    EXPECT_EQ(client.read("TARVO RPG.exe"), "MZ new launcher");
    EXPECT_EQ(client.read("Autopatch Tarvo.dat"), encode_cache(kStartIndex + 1));
    const auto ops = ops_by_file(active_journal(client));
    // The digests of the old programs show that both could still be read for the journal while
    // they were held open.
    EXPECT_EQ(ops.at("kelmon.exe").at("before_sha"), platform::sha256_hex(test::ClientFolder::kClientBytes));
    EXPECT_EQ(ops.at("TARVO RPG.exe").at("before_sha"), platform::sha256_hex("MZ launcher"));
}

TEST(ApplyLooseFiles, VerifiedLegacyArchiveMayCarryWindows1252Names) {
    TransactionClient client;
    ThorArchiveSpec description;
    // Real clients carry such names, with either separator.
    description.files = {thor_file("data/\xE9t\xE9.txt", "legacy"),
                         thor_file("legacy\\\xC7\xD1\xB1\xDB.txt", "upper half")};
    const auto archive = client.archive("legacy.thor", description);
    // The digest is taken from the file just written, so index 1135 and the digest agree and the
    // archive counts as the verified one.
    const std::string digest = platform::sha256_hex(read_text(archive));

    const auto applied = client.apply(archive, 1135, digest);
    ASSERT_TRUE(applied.has_value()) << full_text(applied.error());

    EXPECT_EQ(client.read("data/\xC3\xA9t\xC3\xA9.txt"), "legacy");
    // Each Windows-1252 byte becomes one character in UTF-8: C7 is U+00C7 and turns into C3 87,
    // while B1 is U+00B1 and turns into C2 B1. The backslash in the name becomes a folder level.
    EXPECT_EQ(client.read("legacy/\xC3\x87\xC3\x91\xC2\xB1\xC3\x9B.txt"), "upper half");
    EXPECT_EQ(count(client.event_names(), "verified_legacy_compatibility"), 1);
}

// The index alone is not enough to accept such names. The digest here has the length of a SHA-256
// in hex but does not match the archive, so the name is refused like that of any other patch.
TEST(ApplyLooseFiles, ArchiveOfIndex1135WithAnotherDigestIsAnOrdinaryArchive) {
    TransactionClient client;
    ThorArchiveSpec description;
    description.files = {thor_file("data/\xE9t\xE9.txt", "legacy")};

    const auto result = client.apply(client.archive("legacy.thor", description), 1135, std::string(64, 'a'));

    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(full_text(result.error()), "LOOSE_ENCODING_UNSUPPORTED: nao converter nome ANSI por suposicao");
    EXPECT_EQ(count(client.event_names(), "verified_legacy_compatibility"), 0);
}

TEST(ApplyLooseFiles, HistoryChangedSinceTheRunChoseItStopsBeforeTheArchiveIsOpened) {
    TransactionClient client;
    // Moves the history on to kStartIndex + 3, while apply() still states kStartIndex as the value
    // the run saw. The patch index of kStartIndex + 4 would fit the new history, so only the
    // comparison with the expected value can stop it.
    client.write("Autopatch Tarvo.dat", encode_cache(kStartIndex + 3));

    // This archive does not exist. Had the transaction tried to open it first, the error would be
    // about the archive and not about the history.
    const auto result = client.apply(client.repair_dir() / "downloads" / "never-written.thor", kStartIndex + 4);

    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(full_text(result.error()), "STATE_CONCURRENT_CHANGE: Autopatch Tarvo.dat");
    EXPECT_TRUE(client.transaction_folders().empty());
}

}  // namespace
}  // namespace tarvo::test
