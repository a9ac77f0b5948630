// Whole runs of the program against the loopback test server, as a person or a script sees them:
// the console texts byte for byte, the exit code, the event log and the launcher histories, mode by
// mode. The program here is built with the test server as its patch server.
#include <map>
#include <random>
#include <regex>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "client_check/client_description.h"
#include "platform/text.h"
#include "program_under_test.h"
#include "support/archives/grf_writer.h"
#include "support/archives/patch_writer.h"
#include "support/archives/thor_writer.h"
#include "support/client_folder.h"
#include "support/https/test_server.h"
#include "support/processes/child_process.h"

namespace tarvo::test {
namespace {

using platform::OsString;

const std::string kPatchList = "Consultando atualizacoes oficiais por HTTPS...\n";
// The leading line end also closes a progress line, which the program leaves open. When no
// progress was shown it appears as a blank line.
const std::string kApplying = "\nValidando, preparando backup e aplicando...\n";
const std::string kRepairDone = "\nAtualizacoes pendentes concluidas! Abra seu launcher normal para entrar no jogo.\n";
const std::string kCanceled = "CANCELED: nenhum patch novo aplicado";

// A patch archive that adds one loose file.
std::string patch_adding(const std::string& file, const std::string& content) {
    const grf::Bytes bytes = grf::test::build_patch({{grf::test::patch_file(file, content)}});
    // A string keeps its length, so zero bytes inside the archive survive the conversion.
    return std::string(bytes.begin(), bytes.end());
}

// What one run left behind, gathered by ProgramRunFlow::run. The outcome is always filled in; the
// other members stay empty when the run did not leave exactly one log.
struct RunResult {
    test::ProcessOutcome outcome;
    // Only the path is kept, to build the expected console text. The file has already been removed
    // when the test sees this.
    std::filesystem::path log;
    std::vector<std::string> lines;
    // The parsed form of lines, in the same order, so the last record is the event the run ended
    // with.
    std::vector<nlohmann::json> records;

    std::vector<std::string> stages() const {
        std::vector<std::string> names;
        for (const nlohmann::json& record : records) names.push_back(record.at("stage"));
        return names;
    }
    // The first record of the event, or null.
    nlohmann::json event(std::string_view stage) const {
        for (const nlohmann::json& record : records)
            if (record.at("stage") == stage) return record;
        // A missing event compares equal to nullptr. Calling at() on the null value throws, so a
        // test that goes straight for the details still fails when the event is absent.
        return nullptr;
    }
};

// A client folder at patch index 1 of a list served by the test server. Each patch name is new
// to the server, so that no run sees another test's archive.
class ProgramRunFlow : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = test::HttpsTestServer::find();
        ASSERT_TRUE(server_.has_value()) << "the HTTPS test server fixture did not run";
        // Index 1 is the starting point the tests count from: the first served patch gets index 2
        // and is the first one pending.
        game_.write_history("Autopatch Tarvo.dat", 1);
    }

    // Serves a list of index 1 (already applied) followed by the given patches, indices from 2.
    std::vector<std::string> serve_patches(const std::vector<std::string>& archives) {
        // The applied patch is listed by name only, with no archive behind it. With no archives
        // given, this is the whole list and nothing is pending.
        std::string list = "1 " + test::HttpsTestServer::unique_name(".thor") + "\n";
        std::vector<std::string> names;
        for (std::size_t i = 0; i < archives.size(); ++i) {
            const std::string name = test::HttpsTestServer::unique_name(".thor");
            server_->put("program/direzuzu/data/" + name, archives[i]);
            // Position 0 becomes index 2. Two archives therefore give a list of 1, 2 and 3, and a
            // complete repair ends at history index 3.
            list += std::to_string(i + 2) + " " + name + "\n";
            names.push_back(name);
        }
        // Published after the archives, and under a fixed path, so each call replaces the list
        // served before. The returned names are in list order, ready for the expected console
        // text.
        server_->put("program/direzuzu/plist.txt", list);
        return names;
    }

    // Runs the program once on the game folder and collects its output and its log. With the
    // default empty input, a run that stops to ask finds its input at an end and fails with
    // INPUT_CLOSED, so a successful run also proves that nothing was asked.
    RunResult run(std::vector<OsString> options, const std::string& input = "") {
        std::vector<OsString> arguments{os("--game-dir"), game_.root().native(), os("--no-pause")};
        arguments.insert(arguments.end(), options.begin(), options.end());
        const ClientFolder work(ClientFolder::Contents::empty);
        const ClientFolder temporary(ClientFolder::Contents::empty);
        RunResult result;
        result.outcome = test::run_process(test::program_path(),
                                           {arguments, test::Streams::files, input, work.root(), temporary.root()});
        // Each run writes a new log, in the game folder or, when it holds no client, in the
        // temporary folder; earlier runs' logs were removed after reading.
        std::vector<std::filesystem::path> logs = test::files_below(temporary.root());
        if (game_.exists(".tarvo-repair/logs"))
            for (std::filesystem::path& log : test::files_below(game_.path(".tarvo-repair/logs")))
                logs.push_back(std::move(log));
        if (logs.size() != 1) {
            // ADD_FAILURE is used because the ASSERT macros return without a value and cannot
            // stand in a function that returns a result.
            ADD_FAILURE() << "expected one new log, found " << logs.size();
            return result;
        }
        result.log = logs[0];
        result.lines = test::lines_of(result.log);
        // A line that is not JSON throws here and fails the test, so no test has to check the
        // syntax of the log again.
        for (const std::string& line : result.lines) result.records.push_back(nlohmann::json::parse(line));
        // Needed by tests that run the program several times on the same folder: a log left here
        // would be counted as a second one by the next run.
        std::filesystem::remove(result.log);
        return result;
    }

    // What every run that reaches its stages prints first.
    std::string run_heading(const RunResult& result) const {
        // Takes the log path from the finished run, since the name of the log is not known
        // beforehand.
        return test::kBanner + "Pasta do jogo: " + platform::path_to_text(game_.root()) +
               "\nLog: " + platform::path_to_text(result.log) + "\n";
    }

    // The exact standard error of a failed run. It fits failures whose full text is known; where a
    // cause from a lower layer follows the message, tests compare only the start.
    std::string closing_failure(const RunResult& result, const std::string& failure) const {
        return "\nNao foi possivel concluir:\n" + failure +
               "\n\nEnvie este log para a staff: " + platform::path_to_text(result.log) +
               "\nNao apague .dat nem a pasta de backups.\n";
    }

    std::optional<test::HttpsTestServer> server_;
    // GoogleTest makes a new fixture object for each test, so history and files never carry over
    // between tests. Within one test they do carry over from run to run.
    ClientFolder game_;
};

TEST_F(ProgramRunFlow, RecordsAreCompactWithTheirMembersInByteOrderAndTheFolderMasked) {
    serve_patches({});
    const RunResult result = run({os("--diagnose")});
    ASSERT_EQ(result.outcome.exit_code, 0) << result.outcome.standard_error;
    // The whole line has to match, so a space between members, a different order or an extra
    // member outside details fails. The time must not start with 0, which rules out an unset clock
    // value.
    const std::regex layout(
        R"(\{"details":\{.*\},"elapsed_ms":[0-9]+,"schema":1,"stage":"[a-z_]+","utc_unix_ms":[1-9][0-9]*,"version":"0\.1\.1"\})");
    // Without this check an empty log would pass, because the loop would have nothing to look at.
    ASSERT_FALSE(result.lines.empty());
    for (const std::string& line : result.lines) {
        EXPECT_TRUE(std::regex_match(line, layout)) << line;
        EXPECT_EQ(line.find(platform::path_to_text(game_.root())), std::string::npos) << line;
    }
}

TEST_F(ProgramRunFlow, DiagnoseReportsThePendingPatchesAndChangesNothing) {
    serve_patches({patch_adding("novo.txt", "conteudo")});
    const RunResult result = run({os("--diagnose")});

    EXPECT_EQ(result.outcome.exit_code, 0) << result.outcome.standard_error;
    EXPECT_EQ(result.outcome.standard_error, "");
    // The comparison is exact, so it also shows that a diagnosis with a pending patch neither asks
    // for confirmation nor announces an update.
    EXPECT_EQ(result.outcome.standard_output,
              run_heading(result) + kPatchList + "Historico: 1. Atualizacoes pendentes: 1.\n" +
                  "Diagnostico concluido. Nenhum arquivo do jogo ou historico alterado.\n");
    ASSERT_FALSE(result.records.empty());
    EXPECT_EQ(result.records.front().at("stage"), "environment");
    EXPECT_EQ(result.records.back().at("stage"), "diagnosis_complete");
    EXPECT_EQ(result.records.back().at("details"), nlohmann::json({{"pending", 1}}));
    // The patch was really on offer, so its file and a higher index would both show if the
    // diagnosis had applied it.
    EXPECT_FALSE(game_.exists("novo.txt"));
    EXPECT_EQ(game_.read("Autopatch Tarvo.dat"), R"({"last_patch_index":1})");
}

struct JournalCase {
    std::string content;
    std::string failure;  // "" when the diagnosis goes on
};

TEST_F(ProgramRunFlow, DiagnoseStopsOnlyAtAnUnfinishedTransaction) {
    serve_patches({});
    // Only an object whose status member is "applying" counts as unfinished. The word in an array,
    // or under another member name, must not stop the diagnosis.
    const std::vector<JournalCase> cases = {
        {R"({"status":"applying"})",
         "RECOVERY_REQUIRED: execute novamente sem --diagnose para recuperar antes de atualizar"},
        {R"({"status":"completed"})", ""},
        {R"(["applying"])", ""},
        {R"({"state":"applying"})", ""},
    };
    for (const JournalCase& c : cases) {
        SCOPED_TRACE(c.content);
        // Each case overwrites the journal of the one before, so the cases do not depend on their
        // order.
        game_.write(".tarvo-repair/active.json", c.content);
        const RunResult result = run({os("--diagnose")});
        if (c.failure.empty()) {
            EXPECT_EQ(result.outcome.exit_code, 0) << result.outcome.standard_error;
            EXPECT_EQ(result.records.back().at("stage"), "diagnosis_complete");
            continue;
        }
        EXPECT_EQ(result.outcome.exit_code, 1);
        // The output ends with the heading: the journal is judged before the patch list is
        // requested.
        EXPECT_EQ(result.outcome.standard_output, run_heading(result));
        EXPECT_EQ(result.outcome.standard_error, closing_failure(result, c.failure));
        EXPECT_EQ(result.records.back().at("stage"), "fatal");
        // A diagnosis must leave the journal as it is, since a later run needs it to recover.
        EXPECT_EQ(game_.read(".tarvo-repair/active.json"), c.content);
    }

    // A journal that is not JSON stops the diagnosis with the reader's message alone.
    game_.write(".tarvo-repair/active.json", "{status");
    // Unreadable text is not treated like a missing or finished journal. It might belong to an
    // unfinished transaction, so the run has to fail.
    const RunResult unreadable = run({os("--diagnose")});
    EXPECT_EQ(unreadable.outcome.exit_code, 1);
    ASSERT_EQ(unreadable.records.back().at("stage"), "fatal");
    EXPECT_EQ(unreadable.records.back().at("details").at("error_chain").size(), 1u);
}

TEST_F(ProgramRunFlow, NothingPendingEndsBeforeTheConfirmation) {
    serve_patches({});
    // Runs without --yes and with empty input. Reaching a confirmation would end in INPUT_CLOSED
    // and code 1, so code 0 proves that it was never asked.
    const RunResult result = run({});

    EXPECT_EQ(result.outcome.exit_code, 0) << result.outcome.standard_error;
    EXPECT_EQ(result.outcome.standard_output,
              run_heading(result) + kPatchList + "Historico: 1. Atualizacoes pendentes: 0.\n" +
                  "Nao ha patches pendentes no historico. Isso nao comprova a integridade de todos os arquivos "
                  "antigos.\n");
    EXPECT_EQ(result.records.back().at("stage"), "no_pending");
    // An up-to-date history says nothing about the files themselves, and the record has to state
    // that just as the console does.
    EXPECT_EQ(result.records.back().at("details"), nlohmann::json({{"complete_client_integrity_verified", false}}));
}

TEST_F(ProgramRunFlow, RecoverOnlyEndsAfterTheRecoveryWithoutTheServer) {
    // A patch is pending on purpose: if the run went on past the recovery, it would have something
    // to download and the checks below would notice.
    serve_patches({patch_adding("novo.txt", "conteudo")});
    const RunResult result = run({os("--recover-only")});

    EXPECT_EQ(result.outcome.exit_code, 0) << result.outcome.standard_error;
    EXPECT_EQ(result.outcome.standard_output,
              run_heading(result) + "Verificacao de recuperacao concluida. Nenhum patch novo aplicado.\n");
    EXPECT_EQ(result.records.back().at("stage"), "recovery_only_complete");
    EXPECT_EQ(result.records.back().at("details"), nlohmann::json::object());
    // Together with the empty downloads folder below, this shows that no download was begun and
    // nothing was fetched.
    for (const std::string& stage : result.stages()) EXPECT_FALSE(stage.starts_with("download")) << stage;
    EXPECT_TRUE(test::files_below(game_.path(".tarvo-repair/downloads")).empty());
}

TEST_F(ProgramRunFlow, RepairAppliesEveryPendingPatchInListOrder) {
    const std::vector<std::string> names =
        serve_patches({patch_adding("primeiro.txt", "um"), patch_adding("segundo.txt", "dois")});
    const RunResult result = run({os("--yes")});

    EXPECT_EQ(result.outcome.exit_code, 0) << result.outcome.standard_error;
    EXPECT_EQ(result.outcome.standard_error, "");
    // The heading of each patch is followed directly by the applying text. These archives are too
    // small to reach a progress mark, so no download line comes in between.
    EXPECT_EQ(result.outcome.standard_output,
              run_heading(result) + kPatchList + "Historico: 1. Atualizacoes pendentes: 2.\n" + "\nAtualizacao 1/2: " +
                  names[0] + "\n" + kApplying + "\nAtualizacao 2/2: " + names[1] + "\n" + kApplying + kRepairDone);
    EXPECT_EQ(game_.read("primeiro.txt"), "um");
    EXPECT_EQ(game_.read("segundo.txt"), "dois");
    // Starting from 1, two patches bring the history to 3, the index of the last one in the list.
    EXPECT_EQ(game_.read("Autopatch Tarvo.dat"), R"({"last_patch_index":3})");
    EXPECT_EQ(result.records.back().at("stage"), "repair_complete");
    EXPECT_EQ(result.records.back().at("details"),
              nlohmann::json({{"backups_retained", true}, {"last_patch_index", 3}, {"patches_applied", 2}}));
    const nlohmann::json resolved = result.event("history_resolved");
    ASSERT_FALSE(resolved.is_null());
    // Built from the generated names and compared as an array, so the log must list the pending
    // patches in the order they are applied.
    EXPECT_EQ(resolved.at("details").at("pending"),
              nlohmann::json::parse(R"([{"file":")" + names[0] + R"(","index":2},{"file":")" + names[1] +
                                    R"(","index":3}])"));

    // The transaction journal left behind does not bring the client back: a recover-only run on a
    // folder that lost kelmon.exe afterwards ends with the client missing.
    game_.remove("kelmon.exe");
    const RunResult recovery = run({os("--recover-only")});
    EXPECT_EQ(recovery.outcome.exit_code, 1);
    // The heading is still printed and names the log. run() looks for the log in both places, so
    // the check works without knowing which folder the program chose once the client was
    // incomplete.
    EXPECT_EQ(recovery.outcome.standard_output, run_heading(recovery));
    EXPECT_EQ(recovery.outcome.standard_error, closing_failure(recovery, "GAME_EXE_MISSING_AFTER_RECOVERY"));
}

TEST_F(ProgramRunFlow, ProgressOfALargeDownloadSharesOneConsoleLine) {
    // Over 9 MiB that compression cannot shrink: one progress mark (8 MiB) is passed.
    std::string noise(9 * 1024 * 1024 + 300 * 1024, '\0');
    // The fixed seed gives the same bytes on each run, so the archive size and the progress text
    // do not vary.
    std::mt19937 generator(7);
    for (char& byte : noise) byte = static_cast<char>(generator() & 0xFF);
    const std::string archive = patch_adding("grande.bin", noise);
    // The console shows whole units: 9 MiB and 300 KiB of noise must still give 9 after packing,
    // or the expected "8 / 9 MB" would be wrong. The next mark, at 16, lies beyond the end, so one
    // progress text is expected.
    ASSERT_EQ(archive.size() / (1024 * 1024), 9u);
    const std::vector<std::string> names = serve_patches({archive});
    const RunResult result = run({os("--yes")});

    EXPECT_EQ(result.outcome.exit_code, 0) << result.outcome.standard_error;
    // The carriage return moves to the start of the line so that a later mark can overwrite an
    // earlier one. The line stays open until the line end that begins kApplying.
    EXPECT_EQ(result.outcome.standard_output,
              run_heading(result) + kPatchList + "Historico: 1. Atualizacoes pendentes: 1.\n" +
                  "\nAtualizacao 1/1: " + names[0] + "\n" + "\rBaixando: 8 / 9 MB   " + kApplying + kRepairDone);
    EXPECT_EQ(game_.read("grande.bin"), noise);
}

TEST_F(ProgramRunFlow, AFailingPatchEndsTheRunAndKeepsThePatchesBeforeIt) {
    // The valid third patch shows that the run stops at the failure. If the bad patch were merely
    // skipped, terceiro.txt would appear.
    const std::vector<std::string> names = serve_patches(
        {patch_adding("primeiro.txt", "um"), "not a patch archive", patch_adding("terceiro.txt", "tres")});
    const RunResult result = run({os("--yes")});

    EXPECT_EQ(result.outcome.exit_code, 1);
    // The second patch gets as far as the applying text, so its bytes were downloaded as served
    // and only rejected when they were to be applied.
    EXPECT_EQ(result.outcome.standard_output,
              run_heading(result) + kPatchList + "Historico: 1. Atualizacoes pendentes: 3.\n" + "\nAtualizacao 1/3: " +
                  names[0] + "\n" + kApplying + "\nAtualizacao 2/3: " + names[1] + "\n" + kApplying);
    // Only the start is compared, because the text after the last colon comes from the code that
    // read the archive.
    const std::string failure_start = "\nNao foi possivel concluir:\nPATCH_APPLY: " + names[1] + ": ";
    EXPECT_TRUE(result.outcome.standard_error.starts_with(failure_start)) << result.outcome.standard_error;
    EXPECT_EQ(game_.read("primeiro.txt"), "um");
    EXPECT_FALSE(game_.exists("terceiro.txt"));
    // The history moves forward patch by patch. The first patch has raised it from 1 to 2 and the
    // failure does not take that back, so a new run would begin with the bad patch.
    EXPECT_EQ(game_.read("Autopatch Tarvo.dat"), R"({"last_patch_index":2})");
    const nlohmann::json& fatal = result.records.back();
    EXPECT_EQ(fatal.at("stage"), "fatal");
    // The chain keeps each level apart: its first entry is the message without the cause that the
    // console adds after a colon.
    EXPECT_EQ(fatal.at("details").at("error_chain").at(0), "PATCH_APPLY: " + names[1]);
    EXPECT_EQ(result.event("repair_complete"), nullptr);
}

struct AnswerCase {
    std::string answer;
    std::string failure;  // "" when the update goes on
};

TEST_F(ProgramRunFlow, OnlyTheConfirmationWordInAnyLetterCaseStartsTheUpdate) {
    // The word may have spaces around it, Unicode ones included, but nothing else. An empty line
    // is a refusal, while no input at all is INPUT_CLOSED. The literal with the no-break space is
    // split because a hex escape takes in all hex digits that follow, and the A of ATUALIZAR is
    // one.
    const std::vector<AnswerCase> cases = {
        {"ATUALIZAR\n", ""},
        {"atualizar\n", ""},
        {" \tAtUaLiZaR \r\n", ""},
        {"\xC2\xA0"
         "ATUALIZAR\xE3\x80\x80\n",
         ""},               // no-break and ideographic spaces around it
        {"ATUALIZAR", ""},  // input that ends without a line end
        {"ATUALIZAR.\n", kCanceled},
        {"ATUALIZA\n", kCanceled},
        {"ATUALIZAR ATUALIZAR\n", kCanceled},
        {"sim\n", kCanceled},
        {"\n", kCanceled},
        {"", "INPUT_CLOSED"},
    };
    for (const AnswerCase& c : cases) {
        // PrintToString makes line ends, tabs and other unprintable bytes visible in the failure
        // message.
        SCOPED_TRACE(::testing::PrintToString(c.answer));
        // An accepted answer leaves the history at 2 and novo.txt in place. Both are put back so
        // that each case starts with one pending patch, whatever came before it.
        game_.write_history("Autopatch Tarvo.dat", 1);
        game_.remove("novo.txt");
        const std::vector<std::string> names = serve_patches({patch_adding("novo.txt", "conteudo")});
        const RunResult result = run({}, c.answer);
        const std::string asked =
            run_heading(result) + kPatchList + "Historico: 1. Atualizacoes pendentes: 1.\n" + kConfirmation;
        if (c.failure.empty()) {
            EXPECT_EQ(result.outcome.exit_code, 0) << result.outcome.standard_error;
            EXPECT_EQ(result.outcome.standard_output,
                      asked + "\nAtualizacao 1/1: " + names[0] + "\n" + kApplying + kRepairDone);
            EXPECT_EQ(game_.read("Autopatch Tarvo.dat"), R"({"last_patch_index":2})");
            continue;
        }
        EXPECT_EQ(result.outcome.exit_code, 1);
        // Nothing follows the question, so a refused answer must end the run before the first
        // patch is announced.
        EXPECT_EQ(result.outcome.standard_output, asked);
        EXPECT_EQ(result.outcome.standard_error, closing_failure(result, c.failure));
        EXPECT_EQ(game_.read("Autopatch Tarvo.dat"), R"({"last_patch_index":1})");
        EXPECT_FALSE(game_.exists("novo.txt"));
    }
}

TEST_F(ProgramRunFlow, OutputToAReaderThatHasGoneStillTakesTheConfirmation) {
    if (test::program_path().extension() == ".exe")
        GTEST_SKIP() << "a pipe whose reader has gone is set up here by a POSIX shell";
    const std::vector<std::string> names = serve_patches({patch_adding("novo.txt", "conteudo")});
    const ClientFolder work(ClientFolder::Contents::empty);
    const ClientFolder temporary(ClientFolder::Contents::empty);
    // The pipeline returns the status of true, so the program's own exit code is handed over in
    // this file and becomes the exit code of the shell.
    const std::string exit_code_file = platform::path_to_text(work.path("exit-code"));
    // The reader of standard output ends at once; the program starts a second later.
    const std::string script = R"sh({ sleep 1; "$0" "$@"; echo $? >')sh" + exit_code_file +
                               R"sh('; } | true; exit "$(cat ')sh" + exit_code_file + R"sh(')")sh";
    // The fixture's run() starts the program directly, so this test builds the command itself. The
    // program path becomes $0 and the rest $@. Without --yes, the run has to write its question to
    // the dead pipe and then read the answer.
    const test::ProcessOutcome outcome =
        test::run_process("/bin/sh", {{os("-c"), os(script), test::program_path().native(), os("--game-dir"),
                                       game_.root().native(), os("--no-pause")},
                                      test::Streams::files,
                                      "ATUALIZAR\n",
                                      work.root(),
                                      temporary.root()});

    // A program ended by SIGPIPE would give 141 here. Code 0, the new file and the raised index
    // together show that the update ran to its end.
    EXPECT_EQ(outcome.exit_code, 0) << outcome.standard_error;
    EXPECT_EQ(game_.read("novo.txt"), "conteudo");
    EXPECT_EQ(game_.read("Autopatch Tarvo.dat"), R"({"last_patch_index":2})");
}

// Every file of the game folder with its bytes, but the tool's own working folder and the lock
// files every run shares with the launchers.
std::map<std::string, std::string> game_files(const ClientFolder& game) {
    std::map<std::string, std::string> files;
    for (const std::filesystem::path& path : test::files_below(game.root())) {
        // The root is cut off as text, the 1 standing for the separator after it. The generic form
        // uses forward slashes on Windows too, which the prefix test below depends on.
        const std::string relative =
            std::filesystem::path(path.native().substr(game.root().native().size() + 1)).generic_string();
        // Logs, backups and downloads change even in a run that leaves the client alone, so they
        // would spoil a before-and-after comparison.
        if (!relative.starts_with(".tarvo-repair/") && !relative.ends_with(".lock"))
            files[relative] = game.read(relative);
    }
    return files;
}

// The whole client checked against the staff's manifest, served beside the patch list.
class ProgramVerify : public ProgramRunFlow {
protected:
    void SetUp() override {
        // The base must come first: it finds the server that serve_patches() below uses, and it
        // sets the history to index 1.
        ProgramRunFlow::SetUp();
        game_.write("dinput.dll", "MZ dll bytes");
        game_.write("System/itemInfo.lub", "item info");
        grf::test::write_grf(game_.path("data.grf"), entries_);
        // With nothing pending, a run goes on to the check of the client without first changing
        // it.
        serve_patches({});
    }

    // The staff program's manifest of the game folder as it is now.
    std::string manifest_of_game(std::uint64_t index) {
        // Written outside the game folder, so that what is published does not become part of the
        // client being checked. Only the manifest is returned; the repair test publishes into the
        // server's folder because it needs more than that.
        const ClientFolder out(ClientFolder::Contents::empty);
        const auto published = publish_client_manifest(game_.root(), out.root(), index);
        if (!published) ADD_FAILURE() << full_text(published.error());
        return out.read("manifest.jsonl");
    }
    void serve_manifest(const std::string& bytes) { server_->put("program/direzuzu/cliente/manifest.jsonl", bytes); }

    // Kept as a member so that a test can copy the list, change a few bytes and write a damaged
    // archive that otherwise matches the manifest.
    const std::vector<grf::test::GrfEntrySpec> entries_ = {
        {.name = "data\\sprite\\a.spr", .content = std::string(3000, 'a')},
        {.name = "data\\sprite\\b.spr", .content = std::string(2000, 'b')}};
};

TEST_F(ProgramVerify, ACleanClientIsVerifiedInBothModes) {
    // The manifest is taken from the untouched folder at the index of the history, so no
    // difference may be found.
    serve_manifest(manifest_of_game(1));
    const RunResult diagnosis = run({os("--diagnose"), os("--verify")});
    EXPECT_EQ(diagnosis.outcome.exit_code, 0) << diagnosis.outcome.standard_error;
    EXPECT_EQ(diagnosis.outcome.standard_output,
              run_heading(diagnosis) + kPatchList + "Historico: 1. Atualizacoes pendentes: 0.\n" +
                  "Baixando o manifesto do cliente para verificar todos os arquivos...\n"
                  "\nVerificando o cliente: 4 arquivos, 2 entradas, 0 MiB.\n"
                  "Conferidos 4 arquivos e 2 entradas de arquivos GRF.\n"
                  "Cliente verificado: todos os arquivos e entradas listados conferem.\n"
                  "Diagnostico concluido. Nenhum arquivo do jogo ou historico alterado.\n");
    EXPECT_EQ(diagnosis.event("client_verified").at("details"),
              nlohmann::json({{"complete_client_integrity_verified", true}}));
    // Both archive entries must really have been checked: zero problems alone would also result
    // from checking nothing.
    const nlohmann::json result = diagnosis.event("client_check_result").at("details");
    EXPECT_EQ(result.at("problem_count"), 0);
    EXPECT_EQ(result.at("entries_checked"), 2);
    EXPECT_EQ(diagnosis.records.back().at("stage"), "diagnosis_complete");

    const RunResult repair = run({os("--verify"), os("--yes")});
    EXPECT_EQ(repair.outcome.exit_code, 0) << repair.outcome.standard_error;
    // The line end straight after the sentence matters. Without --verify the same sentence goes on
    // to say that integrity is not proven, and that longer text would not match.
    EXPECT_NE(repair.outcome.standard_output.find("Nao ha patches pendentes no historico.\n"), std::string::npos);
    EXPECT_EQ(repair.records.back().at("stage"), "client_verified");
    // The verified result replaces the weaker no_pending event, which a run without --verify ends
    // with.
    EXPECT_TRUE(repair.event("no_pending").is_null());
}

TEST_F(ProgramVerify, DiagnosisNamesTheDamageExitsWithFourAndChangesNothing) {
    // Must come before the damage below, or the manifest would describe the damaged client as
    // correct.
    serve_manifest(manifest_of_game(1));
    game_.remove("dinput.dll");
    // Same length as the original "item info", so the size cannot give it away and the content has
    // to be checked. The changed byte in the archive entry below keeps its size in the same way.
    game_.write("System/itemInfo.lub", "item infx");
    std::vector<grf::test::GrfEntrySpec> damaged = entries_;
    damaged[1].content[10] = 'x';
    // An entry the manifest does not list belongs to the player: it is counted as extra and kept,
    // not reported as damage.
    damaged.push_back({.name = "data\\custom.spr", .content = "the player's own"});
    grf::test::write_grf(game_.path("data.grf"), damaged);
    // A loose file outside the manifest, which must not be among the problems either.
    game_.write("ScreenShot/shot.jpg", "the player's own");
    // Taken after the damage, since the point is that the diagnosis leaves even a damaged client
    // as it found it.
    const auto before = game_files(game_);

    const RunResult result = run({os("--diagnose"), os("--verify")});
    // Damage has its own exit code, so a script can tell it from a run that failed, which gives 1.
    EXPECT_EQ(result.outcome.exit_code, 4);
    const std::string& output = result.outcome.standard_output;
    // The count of 3 is one damaged file, one missing file and one damaged archive entry. The
    // extra entry has a line of its own and is left out of the count.
    EXPECT_NE(output.find("Entradas extras nos arquivos GRF (mantidas como estao): 1\n"
                          "Arquivos ou entradas danificados ou ausentes: 3\n"
                          "  danificado: System/itemInfo.lub\n"
                          "  ausente: dinput.dll\n"
                          "  danificado: data.grf: data\\sprite\\b.spr\n"),
              std::string::npos)
        << output;
    EXPECT_EQ(result.outcome.standard_error,
              closing_failure(result, "CLIENT_DAMAGED: 3 arquivos ou entradas danificados ou ausentes"));
    EXPECT_EQ(result.event("client_check_result").at("details").at("problems"),
              nlohmann::json({"danificado: System/itemInfo.lub", "ausente: dinput.dll",
                              "danificado: data.grf: data\\sprite\\b.spr"}));
    EXPECT_TRUE(result.event("client_verified").is_null());
    EXPECT_EQ(game_files(game_), before);
}

TEST_F(ProgramVerify, AManifestThatDoesNotFitOrLiesStopsTheRunAndChangesNothing) {
    const std::string good = manifest_of_game(1);
    const std::size_t header_end = good.find('\n') + 1;
    // Drops the last record but keeps the header, whose counts then no longer fit. Searching from
    // size - 2 skips the final line end: in "H\nA\nB\n" the search starts at 4, finds the line end
    // at 3, and the first 4 characters, "H\nA\n", remain.
    std::string truncated = good.substr(0, good.rfind('\n', good.size() - 2) + 1);
    std::string outside = good.substr(0, header_end) + "{\"file\":\"../fora.dll\",\"size\":1,\"sha256\":\"" +
                          std::string(64, 'a') + "\"}\n";
    struct Case {
        std::string manifest;
        std::string failure_start;
    };
    // The first manifest is sound in itself but describes index 2 while the client is at 1.
    // Comparing them would report files as damaged that merely belong to another patch level.
    const Case cases[] = {
        {manifest_of_game(2),
         "CLIENT_MANIFEST_INDEX: o manifesto descreve o indice 2, o cliente esta no indice 1; "
         "nada foi alterado"},
        {truncated, "CLIENT_MANIFEST_COUNT: cabecalho diz 4 arquivos e 2 entradas"},
        {outside, "CLIENT_MANIFEST_PATH: linha 2: PATH_UNSAFE"},
        {"{\"format\":\"tarvo-client\"}\n", "CLIENT_MANIFEST_LINE: linha 1 invalida"},
    };
    const auto before = game_files(game_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failure_start);
        serve_manifest(c.manifest);
        // The repair gets --yes, so no question could hold it back: only the rejection of the
        // manifest keeps the files unchanged.
        for (const bool diagnose : {true, false}) {
            const RunResult result =
                diagnose ? run({os("--diagnose"), os("--verify")}) : run({os("--verify"), os("--yes")});
            // Code 1 and not 4: with an unusable manifest nothing can be said about the client, so
            // it must not be called damaged.
            EXPECT_EQ(result.outcome.exit_code, 1);
            EXPECT_TRUE(result.outcome.standard_error.starts_with("\nNao foi possivel concluir:\n" + c.failure_start))
                << result.outcome.standard_error;
            EXPECT_TRUE(result.event("client_verified").is_null());
            EXPECT_EQ(game_files(game_), before);
        }
    }
}

TEST_F(ProgramVerify, ARepairTakesItsOwnWordAndPutsTheClientBack) {
    // The staff's manifest and objects of the clean client, in the folder the server offers.
    const auto published = publish_client_manifest(game_.root(), server_->folder("program/direzuzu") / "cliente", 1);
    ASSERT_TRUE(published) << full_text(published.error());
    const auto clean = game_files(game_);
    game_.write("System/itemInfo.lub", "item infx");
    std::vector<grf::test::GrfEntrySpec> damaged = entries_;
    damaged[0].content[10] = 'x';
    grf::test::write_grf(game_.path("data.grf"), damaged);
    const auto before = game_files(game_);
    // The 3009 bytes are the 3000 of the entry a.spr and the 9 of "item info". For the archive
    // only the damaged entry is counted, not the intact one beside it.
    const std::string plan =
        "\nReparo do cliente: 1 arquivos e 1 entradas em 1 arquivos GRF a baixar de novo "
        "(3009 bytes descompactados).\n"
        "Digite REPARAR para corrigir o cliente com backups. Mantenha jogo e launchers fechados.";

    // The word that confirms an update must not start a repair. The plan is shown, but the answer
    // counts as a refusal.
    const RunResult declined = run({os("--verify")}, "ATUALIZAR\n");
    EXPECT_EQ(declined.outcome.exit_code, 1);
    EXPECT_NE(declined.outcome.standard_output.find(plan), std::string::npos) << declined.outcome.standard_output;
    EXPECT_EQ(declined.outcome.standard_error, closing_failure(declined, "CLIENT_REPAIR_CANCELED: nada foi reparado"));
    EXPECT_EQ(game_files(game_), before);

    // The right word is accepted in lower case, like the word for updates. The client is still
    // damaged from before, since the declined run changed nothing.
    const RunResult repaired = run({os("--verify")}, "reparar\n");
    EXPECT_EQ(repaired.outcome.exit_code, 0) << repaired.outcome.standard_error;
    EXPECT_TRUE(repaired.outcome.standard_output.ends_with(
        "\nBaixando, validando, preparando backup e reparando...\n"
        "Cliente reparado e verificado: todos os arquivos e entradas listados conferem.\n"))
        << repaired.outcome.standard_output;
    EXPECT_EQ(repaired.records.back().at("stage"), "client_verified");
    EXPECT_EQ(game_.read("System/itemInfo.lub"), "item info");
    // A separate diagnosis checks the repaired client again, including the archive entry that is
    // not read directly here, so the result does not rest on the repair's own report.
    const RunResult verified = run({os("--diagnose"), os("--verify")});
    EXPECT_EQ(verified.outcome.exit_code, 0) << verified.outcome.standard_error;
    // Compares only the number of files, which shows that none was lost or left over outside the
    // tool's folder. The contents are covered by the verification above.
    EXPECT_EQ(game_files(game_).size(), clean.size());
}

}  // namespace
}  // namespace tarvo::test
