// Whole repair runs with "--verify" against the loopback HTTPS server, whose folder holds the
// staff's client manifest and object store made from the clean client: each kind of damage is
// found and put back in one transaction, a store that lies is refused with nothing changed, and
// what the manifest does not list is left alone.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "client_check/client_description.h"
#include "client_check/client_objects.h"
#include "grf/reader/grf_archive.h"
#include "platform/sha256.h"
#include "platform/text.h"
#include "run_repair.h"
#include "support/archives/grf_writer.h"
#include "support/client_folder.h"
#include "support/https/test_server.h"

namespace tarvo::test {
namespace {

namespace fs = std::filesystem;

using Entries = std::vector<grf::test::GrfEntrySpec>;

// Every loose file of the game folder but the tool's working folder and the lock files every run
// shares with the launchers, with its content; the archive is compared by its entries.
std::map<std::string, std::string> loose_files(const ClientFolder& game) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(game.root())) {
        // The iterator's paths begin with the root exactly as given, extended-length form included.
        const std::string relative =
            fs::path(entry.path().native().substr(game.root().native().size() + 1)).generic_string();
        if (relative.starts_with(".tarvo-repair") || relative.ends_with(".lock") || relative == "data.grf" ||
            !entry.is_regular_file())
            continue;
        files[relative] = game.read(relative);
    }
    return files;
}

// The archive's entries as the reader gives them, or a note of why it could not be read.
std::map<std::string, std::string> archive_entries(const fs::path& path, const Entries& names) {
    auto archive = grf::GrfArchive::open(path);
    if (!archive) return {{"", "unreadable"}};
    std::map<std::string, std::string> entries;
    for (const auto& listed : names) {
        auto content = archive->read_entry(listed.name);
        if (content) entries[listed.name] = std::string(content->begin(), content->end());
    }
    entries["count"] = std::to_string(archive->file_count());
    return entries;
}

struct RunOutcome {
    Status status;
    std::vector<nlohmann::json> records;

    std::string failure() const { return status ? std::string() : full_text(status.error()); }
    std::size_t count(std::string_view stage) const {
        return std::ranges::count_if(records,
                                     [&](const nlohmann::json& record) { return record.at("stage") == stage; });
    }
};

// A client at patch index 1, nothing pending, with a loose file in a subfolder, a DLL and a GRF
// archive that DATA.INI loads; its own patch host folder on the test server holds the manifest and
// objects the staff program made of it.
class ClientRepairRun : public ::testing::Test {
protected:
    void SetUp() override {
        auto server = HttpsTestServer::find();
        ASSERT_TRUE(server) << "the HTTPS test server fixture did not run";
        server_ = *server;
        host_ = HttpsTestServer::unique_name("") + "/direzuzu";
        server_->put(host_ + "/plist.txt", "1 p1.thor\n");
        game_.write_history("Autopatch Tarvo.dat", 1);
        game_.write("dinput.dll", "MZ dll bytes");
        game_.write("System/itemInfo.lub", std::string(5000, 'i'));
        grf::test::write_grf(game_.path("data.grf"), entries_);
        auto published = publish_client_manifest(game_.root(), host_dir() / "cliente", 1);
        ASSERT_TRUE(published) << full_text(published.error());
        clean_files_ = loose_files(game_);
        settings_.patch_base_url = server_->url("ok/" + host_ + "/");
    }

    fs::path host_dir() const { return server_->folder(host_); }
    fs::path object_path(std::string_view content) const {
        return host_dir() / "cliente" / platform::path_from_text(client_object_path(platform::sha256_hex(content)));
    }

    RunOutcome run(bool diagnose = false) {
        const ClientFolder logs(ClientFolder::Contents::empty);
        RunOutcome outcome{{}, {}};
        {
            auto log = open_event_log(logs.path("run.jsonl"), game_.root());
            if (!log) throw std::runtime_error(full_text(log.error()));
            RunOptions options;
            options.yes = true;
            options.no_pause = true;
            options.verify = true;
            options.diagnose = diagnose;
            outcome.status = run_repair(options, game_.root(), *log, settings_);
        }
        std::istringstream lines(logs.read("run.jsonl"));
        for (std::string line; std::getline(lines, line);) outcome.records.push_back(nlohmann::json::parse(line));
        return outcome;
    }

    // The run repairs the client in one transaction: every listed file and entry is back, the
    // history is as it was, and a run after it finds nothing to repair.
    void expect_repaired(const std::map<std::string, std::string>& files, const Entries& entries) {
        const RunOutcome outcome = run();
        ASSERT_TRUE(outcome.status) << outcome.failure();
        EXPECT_EQ(outcome.count("client_repair_start"), 1u);
        EXPECT_EQ(outcome.count("patch_complete"), 1u);
        EXPECT_EQ(outcome.count("client_verified"), 1u);
        EXPECT_EQ(outcome.records.back().at("stage"), "client_verified");
        EXPECT_EQ(loose_files(game_), files);
        EXPECT_EQ(archive_entries(game_.path("data.grf"), entries), archive_entries(reference(entries), entries));
        EXPECT_EQ(game_.read("Autopatch Tarvo.dat"), R"({"last_patch_index":1})");
        const RunOutcome again = run();
        ASSERT_TRUE(again.status) << again.failure();
        EXPECT_EQ(again.count("client_repair_start"), 0u);
        EXPECT_EQ(again.count("client_verified"), 1u);
    }

    // An archive that holds exactly `entries`, to compare against.
    fs::path reference(const Entries& entries) const {
        grf::test::write_grf(scratch_.path("reference.grf"), entries);
        return scratch_.path("reference.grf");
    }

    // The run fails with `failure` before the commit and leaves everything as it was.
    void expect_refused(const std::string& failure) {
        const auto files = loose_files(game_);
        const std::string archive = game_.read("data.grf");
        const RunOutcome outcome = run();
        EXPECT_TRUE(outcome.failure().starts_with(failure)) << outcome.failure();
        EXPECT_EQ(loose_files(game_), files);
        EXPECT_TRUE(game_.read("data.grf") == archive);
        EXPECT_EQ(outcome.count("commit_file"), 0u);
        EXPECT_EQ(outcome.count("client_verified"), 0u);
        EXPECT_TRUE(!game_.exists(".tarvo-repair/transactions") ||
                    fs::is_empty(game_.path(".tarvo-repair/transactions")));
    }

    const Entries entries_ = {{.name = "data\\sprite\\a.spr", .content = std::string(30000, 'a')},
                              {.name = "data\\sprite\\b.spr", .content = std::string(20000, 'b')},
                              {.name = "data\\texture\\c.bmp", .content = "c content"}};
    std::optional<HttpsTestServer> server_;
    std::string host_;
    ClientFolder game_;
    ClientFolder scratch_{ClientFolder::Contents::empty};
    RunSettings settings_;
    std::map<std::string, std::string> clean_files_;
};

TEST_F(ClientRepairRun, EachKindOfDamageIsFoundAndRepaired) {
    struct Case {
        std::string what;
        std::function<void(ClientFolder&, const Entries&)> damage;
    };
    const auto with_entries = [](const std::function<void(Entries&)>& change) {
        return [change](ClientFolder& game, const Entries& clean) {
            Entries changed = clean;
            change(changed);
            grf::test::write_grf(game.path("data.grf"), changed);
        };
    };
    const std::vector<Case> cases = {
        {"a missing loose file", [](ClientFolder& game, const Entries&) { game.remove("System/itemInfo.lub"); }},
        {"a truncated loose file",
         [](ClientFolder& game, const Entries&) { game.write("System/itemInfo.lub", std::string(100, 'i')); }},
        {"one flipped byte",
         [](ClientFolder& game, const Entries&) {
             std::string bytes = game.read("dinput.dll");
             bytes[3] ^= 0x01;
             game.write("dinput.dll", bytes);
         }},
        {"a missing entry", with_entries([](Entries& entries) { entries.erase(entries.begin() + 1); })},
        {"a damaged entry", with_entries([](Entries& entries) { entries[0].content[100] = 'x'; })},
        {"an archive whose table is broken",
         [](ClientFolder& game, const Entries&) {
             std::string bytes = game.read("data.grf");
             // The table is the archive's last part: its stream cut short.
             game.write("data.grf", bytes.substr(0, bytes.size() - 6));
         }},
        {"a missing archive", [](ClientFolder& game, const Entries&) { game.remove("data.grf"); }},
        {"loose files and an archive together",
         [](ClientFolder& game, const Entries& clean) {
             game.remove("dinput.dll");
             game.write("System/itemInfo.lub", "x");
             Entries changed = clean;
             changed[2].content = "C CONTENT";
             grf::test::write_grf(game.path("data.grf"), changed);
         }},
    };
    for (const Case& damaged : cases) {
        SCOPED_TRACE(damaged.what);
        damaged.damage(game_, entries_);
        const RunOutcome diagnosis = run(true);
        EXPECT_TRUE(diagnosis.failure().starts_with("CLIENT_DAMAGED: ")) << diagnosis.failure();
        expect_repaired(clean_files_, entries_);
    }
}

TEST_F(ClientRepairRun, WhatTheManifestDoesNotListIsLeftAlone) {
    game_.write("ScreenShot/shot.jpg", "the player's own");
    Entries with_extra = entries_;
    with_extra[1].content = "damaged";
    with_extra.push_back({.name = "data\\custom.spr", .content = "the player's own entry"});
    grf::test::write_grf(game_.path("data.grf"), with_extra);
    std::map<std::string, std::string> files = clean_files_;
    files["ScreenShot/shot.jpg"] = "the player's own";
    Entries expected = entries_;
    expected.push_back(with_extra.back());
    expect_repaired(files, expected);
}

TEST_F(ClientRepairRun, AStoreThatLiesIsRefusedWithNothingChanged) {
    game_.write("System/itemInfo.lub", "damaged");
    Entries damaged = entries_;
    damaged[0].content = "damaged";
    grf::test::write_grf(game_.path("data.grf"), damaged);
    const std::string item_sha = platform::sha256_hex(std::string(5000, 'i'));
    const std::string entry_sha = platform::sha256_hex(entries_[0].content);
    struct Case {
        std::string what;
        fs::path object;
        std::optional<std::string> stream;
        std::string failure;
    };
    const std::vector<Case> cases = {
        {"an object of other content", object_path(std::string(5000, 'i')),
         grf::test::zlib_stream(std::string(5000, 'j')),
         "CLIENT_REPAIR_APPLY: CLIENT_OBJECT_MISMATCH: " + item_sha + ": o conteudo do objeto tem outro SHA-256"},
        {"an object that inflates past its size", object_path(entries_[0].content),
         grf::test::zlib_stream(entries_[0].content + "more"),
         "CLIENT_REPAIR_APPLY: CLIENT_OBJECT_MISMATCH: " + entry_sha + ": o objeto descompacta em 30001 bytes"},
        {"an object that is no zlib stream", object_path(entries_[0].content), std::string(50, 'z'),
         "CLIENT_REPAIR_APPLY: CLIENT_OBJECT_MISMATCH: " + entry_sha + ": o objeto nao e um fluxo zlib valido"},
        {"a missing object", object_path(std::string(5000, 'i')), std::nullopt,
         "CLIENT_REPAIR_APPLY: CLIENT_OBJECT_DOWNLOAD: " + item_sha + ": "},
    };
    for (const Case& lie : cases) {
        SCOPED_TRACE(lie.what);
        std::ifstream kept_file(lie.object, std::ios::binary);
        const std::string kept(std::istreambuf_iterator<char>(kept_file), {});
        kept_file.close();
        if (lie.stream)
            std::ofstream(lie.object, std::ios::binary | std::ios::trunc) << *lie.stream;
        else
            fs::remove(lie.object);
        expect_refused(lie.failure);
        std::ofstream(lie.object, std::ios::binary | std::ios::trunc) << kept;
    }
    Entries clean_and_damaged = entries_;
    expect_repaired(clean_files_, clean_and_damaged);
}

}  // namespace
}  // namespace tarvo::test
