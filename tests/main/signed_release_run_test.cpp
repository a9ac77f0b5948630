// Whole repair runs of a build with a release key against the loopback HTTPS server, whose folder
// the staff sign in place as they would their own host's. A signed release applies; every way a
// host can serve something the key did not sign stops the run before the game folder changes.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "client_check/client_description.h"
#include "log_reader.h"
#include "log_report.h"
#include "platform/signature.h"
#include "release/kept_serial.h"
#include "release/release_file.h"
#include "release/signature_der.h"
#include "release_signing.h"
#include "report_output.h"
#include "run_repair.h"
#include "support/archives/thor_writer.h"
#include "support/client_folder.h"
#include "support/https/test_server.h"

namespace tarvo::test {
namespace {

namespace fs = std::filesystem;

// A patch archive that adds one loose file.
std::string patch_adding(const std::string& file, const std::string& content) {
    grf::test::ThorArchiveSpec description;
    description.files = {grf::test::thor_file(file, grf::test::bytes_of(content))};
    const grf::Bytes bytes = grf::test::build_thor(description);
    return std::string(bytes.begin(), bytes.end());
}

platform::P256KeyPair new_key() {
    auto key = platform::generate_p256_key_pair();
    if (!key) throw std::runtime_error(key.error().message);
    return *key;
}

// Every file of the game folder but the tool's working folder and the lock files every run
// shares with the launchers, with its content.
std::map<std::string, std::string> game_files(const ClientFolder& game) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(game.root())) {
        // The iterator's paths begin with the root exactly as given, extended-length form included.
        const std::string relative =
            fs::path(entry.path().native().substr(game.root().native().size() + 1)).generic_string();
        if (relative.starts_with(".tarvo-repair") || relative.ends_with(".lock") || !entry.is_regular_file()) continue;
        files[relative] = game.read(relative);
    }
    return files;
}

struct RunOutcome {
    Status status;
    std::vector<nlohmann::json> records;
    // The staff's report of the run's log.
    std::string report;

    std::string failure() const { return status ? std::string() : full_text(status.error()); }
    nlohmann::json event(std::string_view stage) const {
        for (const nlohmann::json& record : records)
            if (record.at("stage") == stage) return record;
        return nullptr;
    }
};

// A client at patch index 1 and a patch host folder of its own on the test server: its list holds
// index 1 (applied) and the patches given, from index 2; the staff's key signs it.
class SignedReleaseRun : public ::testing::Test {
protected:
    void SetUp() override {
        auto server = HttpsTestServer::find();
        ASSERT_TRUE(server) << "the HTTPS test server fixture did not run";
        server_ = *server;
        host_ = HttpsTestServer::unique_name("") + "/direzuzu";
        game_.write_history("Autopatch Tarvo.dat", 1);
        settings_.patch_base_url = server_->url("ok/" + host_ + "/");
        settings_.release_public_key = key_.public_key;
    }

    fs::path host_dir() const { return server_->folder(host_); }
    void put(const std::string& name, std::string_view content) const { server_->put(host_ + "/" + name, content); }
    std::string host_file(const std::string& name) const {
        std::ifstream file(host_dir() / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }

    void serve_patches(const std::vector<std::string>& archives) {
        names_ = {"p1.thor"};
        put("data/p1.thor", patch_adding("data/um.txt", "um"));
        std::string list = "1 p1.thor\n";
        for (std::size_t i = 0; i < archives.size(); ++i) {
            const std::string name = "p" + std::to_string(i + 2) + ".thor";
            put("data/" + name, archives[i]);
            list += std::to_string(i + 2) + " " + name + "\n";
            names_.push_back(name);
        }
        put("plist.txt", list);
    }

    // What the staff's sign writes, with `key`.
    void sign(const platform::P256KeyPair& key) {
        auto release = staff::describe_release(host_dir());
        ASSERT_TRUE(release) << full_text(release.error());
        auto published = staff::publish_signed_release(host_dir(), *release, key);
        ASSERT_TRUE(published) << full_text(published.error());
    }

    RunOutcome run() {
        const ClientFolder logs(ClientFolder::Contents::empty);
        RunOutcome outcome{{}, {}, {}};
        {
            auto log = open_event_log(logs.path("run.jsonl"), game_.root());
            if (!log) throw std::runtime_error(full_text(log.error()));
            RunOptions options;
            options.yes = true;
            options.no_pause = true;
            options.verify = verify_;
            outcome.status = run_repair(options, game_.root(), *log, settings_);
        }
        const std::string log_text = logs.read("run.jsonl");
        std::istringstream lines(log_text);
        for (std::string line; std::getline(lines, line);) outcome.records.push_back(nlohmann::json::parse(line));
        outcome.report = staff::render_report_text(staff::build_log_report(staff::parse_event_log(log_text)));
        return outcome;
    }

    // The run fails with `failure` and leaves the game folder as it was; a release refused leaves
    // the kept serial as it was too.
    void expect_refused(const std::string& failure) {
        const bool release_refused = !failure.starts_with("PATCH_DOWNLOAD");
        const auto before = game_files(game_);
        const bool had_serial = game_.exists(".tarvo-repair/release-serial.txt");
        const std::string serial_before = had_serial ? game_.read(".tarvo-repair/release-serial.txt") : "";
        const RunOutcome outcome = run();
        EXPECT_TRUE(outcome.failure().starts_with(failure)) << outcome.failure();
        EXPECT_EQ(game_files(game_), before);
        if (release_refused) {
            EXPECT_EQ(game_.exists(".tarvo-repair/release-serial.txt"), had_serial);
            if (had_serial) EXPECT_EQ(game_.read(".tarvo-repair/release-serial.txt"), serial_before);
        }
        EXPECT_EQ(outcome.event("release_rejected").is_null(), !release_refused);
        if (release_refused)
            EXPECT_NE(outcome.report.find("Release assinado: recusado: " + failure), std::string::npos)
                << outcome.report;
        EXPECT_TRUE(outcome.event("archive_validated").is_null());
    }

    std::optional<HttpsTestServer> server_;
    std::string host_;
    std::vector<std::string> names_;
    ClientFolder game_;
    RunSettings settings_;
    platform::P256KeyPair key_ = new_key();
    // Runs with "--verify".
    bool verify_ = false;
};

TEST_F(SignedReleaseRun, ASignedReleaseAppliesAndItsSerialIsKept) {
    serve_patches({patch_adding("data/dois.txt", "dois")});
    sign(key_);
    const RunOutcome outcome = run();
    ASSERT_TRUE(outcome.status) << outcome.failure();
    EXPECT_EQ(game_.read("data/dois.txt"), "dois");
    EXPECT_EQ(game_.read(".tarvo-repair/release-serial.txt"), "serial 1\n");
    const nlohmann::json verified = outcome.event("release_verified");
    ASSERT_FALSE(verified.is_null());
    EXPECT_EQ(verified["details"],
              (nlohmann::json{{"kept_serial", nullptr}, {"patches", 2}, {"result", "signature_valid"}, {"serial", 1}}));
    EXPECT_NE(outcome.report.find(
                  "Release assinado: serial 1, assinatura valida; serial aceito antes neste cliente: nenhum\n"),
              std::string::npos)
        << outcome.report;
    EXPECT_NE(outcome.report.find("  Release assinado"), std::string::npos) << outcome.report;
    EXPECT_EQ(outcome.report.find("release.txt ("), std::string::npos) << outcome.report;
    EXPECT_NE(outcome.report.find("p2.thor (indice 2): aplicado"), std::string::npos) << outcome.report;

    // The same release again is the same release; the next one moves the kept serial on.
    EXPECT_TRUE(run().status);
    put("data/p3.thor", patch_adding("data/tres.txt", "tres"));
    put("plist.txt", host_file("plist.txt") + "3 p3.thor\n");
    sign(key_);
    const RunOutcome next = run();
    ASSERT_TRUE(next.status) << next.failure();
    EXPECT_EQ(game_.read("data/tres.txt"), "tres");
    EXPECT_EQ(next.event("release_verified")["details"]["kept_serial"], 1);
    EXPECT_NE(next.report.find("serial 2, assinatura valida; serial aceito antes neste cliente: 1"), std::string::npos)
        << next.report;
    EXPECT_EQ(game_.read(".tarvo-repair/release-serial.txt"), "serial 2\n");
}

TEST_F(SignedReleaseRun, AnArchiveReplacedOnTheHostIsRefusedAfterEveryAttempt) {
    serve_patches({patch_adding("data/dois.txt", "dois")});
    sign(key_);
    // A valid archive, but not the one signed.
    put("data/p2.thor", patch_adding("data/dois.txt", "DOIS"));
    expect_refused("PATCH_DOWNLOAD: p2.thor: DOWNLOAD_RETRIES_EXHAUSTED: RELEASE_PATCH_MISMATCH: ");
    // The release itself was good: its serial is kept.
    EXPECT_EQ(game_.read(".tarvo-repair/release-serial.txt"), "serial 1\n");
    EXPECT_FALSE(game_.exists(".tarvo-repair/downloads/p2.thor"));
    std::size_t refused_attempts = 0;
    for (const nlohmann::json& record : run().records)
        if (record["stage"] == "download_failure" &&
            record["details"]["display"] == "RELEASE_PATCH_MISMATCH: tamanho ou SHA-256 difere do release assinado")
            ++refused_attempts;
    EXPECT_EQ(refused_attempts, 3u);
}

TEST_F(SignedReleaseRun, AListThatDisagreesWithTheReleaseIsRefused) {
    serve_patches({patch_adding("data/dois.txt", "dois")});
    sign(key_);
    const std::string signed_list = host_file("plist.txt");
    put("data/p3.thor", patch_adding("data/tres.txt", "tres"));
    put("plist.txt", signed_list + "3 p3.thor\n");
    expect_refused("RELEASE_LIST_MISMATCH: plist.txt difere do release assinado em 3 p3.thor");
    put("plist.txt", "1 p1.thor\n2 p3.thor\n");
    expect_refused("RELEASE_LIST_MISMATCH: plist.txt difere do release assinado em 2 p3.thor");
    put("plist.txt", "1 p1.thor\n4 p2.thor\n");
    expect_refused("RELEASE_LIST_MISMATCH: plist.txt difere do release assinado em 4 p2.thor");
    put("plist.txt", "1 p1.thor\n");
    expect_refused("RELEASE_LIST_MISMATCH: plist.txt difere do release assinado em 2 p2.thor");
}

TEST_F(SignedReleaseRun, WhatTheKeyDidNotSignIsRefused) {
    serve_patches({patch_adding("data/dois.txt", "dois")});
    sign(key_);
    const std::string release = host_file("release.txt");
    const std::string signature = host_file("release.txt.sig");
    const platform::P256KeyPair other_key = new_key();
    std::string changed = release;
    changed.replace(changed.find("serial 1"), 8, "serial 9");
    auto other_signature = platform::sign_p256_sha256(other_key, std::as_bytes(std::span(release)));
    ASSERT_TRUE(other_signature);

    const struct {
        std::string release;
        std::string signature;
        std::string failure;
    } cases[] = {
        {changed, signature, "RELEASE_SIGNATURE: assinatura do release nao confere; nada foi mudado"},
        {release, write_der_signature(*other_signature), "RELEASE_SIGNATURE: assinatura do release nao confere"},
        {release, signature.substr(0, signature.size() - 1),
         "RELEASE_SIGNATURE_FORMAT: assinatura do release malformada"},
        {release, signature + "\n", "RELEASE_SIGNATURE_FORMAT: assinatura do release malformada"},
        {release, std::string(73, '0'), "RELEASE_SIGNATURE_FORMAT: assinatura do release malformada"},
        {release, "assinatura", "RELEASE_SIGNATURE_FORMAT: assinatura do release malformada"},
        {"tarvo-release 1\nserial 1\n", signature, "RELEASE_SIGNATURE: "},
    };
    for (const auto& served : cases) {
        SCOPED_TRACE(served.failure);
        put("release.txt", served.release);
        put("release.txt.sig", served.signature);
        expect_refused(served.failure);
        EXPECT_FALSE(game_.exists(".tarvo-repair/release-serial.txt"));
    }
    // A host without the signature, or without the release.
    fs::remove(host_dir() / "release.txt.sig");
    put("release.txt", release);
    expect_refused("RELEASE_DOWNLOAD: release.txt.sig: DOWNLOAD_RETRIES_EXHAUSTED: HTTP_STATUS: 404");
    fs::remove(host_dir() / "release.txt");
    expect_refused("RELEASE_DOWNLOAD: release.txt: DOWNLOAD_RETRIES_EXHAUSTED: HTTP_STATUS: 404");
}

TEST_F(SignedReleaseRun, AnOlderReleaseServedAgainIsRefused) {
    serve_patches({});
    sign(key_);
    const std::string old_release = host_file("release.txt");
    const std::string old_signature = host_file("release.txt.sig");
    sign(key_);
    ASSERT_TRUE(run().status);
    EXPECT_EQ(game_.read(".tarvo-repair/release-serial.txt"), "serial 2\n");
    put("release.txt", old_release);
    put("release.txt.sig", old_signature);
    expect_refused("RELEASE_SERIAL_REPLAY: release 1 mais antigo que o 2 ja aceito; nada foi mudado");
}

TEST_F(SignedReleaseRun, ADamagedKeptSerialIsAFailureNotAFreshStart) {
    serve_patches({patch_adding("data/dois.txt", "dois")});
    sign(key_);
    game_.write(".tarvo-repair/release-serial.txt", "serial 1x\n");
    expect_refused("RELEASE_SERIAL_DAMAGED: serial guardado em .tarvo-repair estragado: ");
    game_.write(".tarvo-repair/release-serial.txt", "");
    expect_refused("RELEASE_SERIAL_DAMAGED: ");
}

TEST_F(SignedReleaseRun, ABuildWithoutAKeyFetchesNeitherFile) {
    serve_patches({patch_adding("data/dois.txt", "dois")});
    settings_.release_public_key.reset();
    const RunOutcome outcome = run();
    ASSERT_TRUE(outcome.status) << outcome.failure();
    EXPECT_EQ(game_.read("data/dois.txt"), "dois");
    EXPECT_FALSE(game_.exists(".tarvo-repair/release-serial.txt"));
    for (const nlohmann::json& record : outcome.records) {
        EXPECT_FALSE(std::string(record["stage"]).starts_with("release_"));
        if (record["stage"] == "download_start")
            EXPECT_EQ(std::string(record["details"]["url"]).find("release"), std::string::npos);
    }
}

TEST_F(SignedReleaseRun, TheClientManifestIsAcceptedOnlyAsTheReleaseSignsIt) {
    serve_patches({});
    game_.write("dinput.dll", "MZ dll bytes");
    ASSERT_TRUE(publish_client_manifest(game_.root(), host_dir() / "cliente", 1));
    sign(key_);
    EXPECT_NE(host_file("release.txt").find("\nclient-manifest 1 "), std::string::npos) << host_file("release.txt");
    verify_ = true;
    const RunOutcome signed_manifest = run();
    ASSERT_TRUE(signed_manifest.status) << signed_manifest.failure();
    EXPECT_FALSE(signed_manifest.event("client_verified").is_null());

    // Another manifest of the same index, valid but not the one signed.
    const std::string signed_bytes = host_file("cliente/manifest.jsonl");
    game_.write("dinput.dll", "MZ other dll");
    ASSERT_TRUE(publish_client_manifest(game_.root(), host_dir() / "cliente", 1));
    game_.write("dinput.dll", "MZ dll bytes");
    const RunOutcome replaced = run();
    EXPECT_TRUE(replaced.failure().starts_with("DOWNLOAD_RETRIES_EXHAUSTED: RELEASE_PATCH_MISMATCH: "))
        << replaced.failure();
    EXPECT_TRUE(replaced.event("client_check_start").is_null());

    // A release signed without the manifest does not vouch for one.
    fs::remove(host_dir() / "cliente" / "manifest.jsonl");
    sign(key_);
    put("cliente/manifest.jsonl", signed_bytes);
    const RunOutcome unsigned_manifest = run();
    EXPECT_EQ(
        unsigned_manifest.failure(),
        "CLIENT_MANIFEST_UNSIGNED: o release assinado nao tem a linha client-manifest do indice 1; nada foi alterado");
}

}  // namespace
}  // namespace tarvo::test
