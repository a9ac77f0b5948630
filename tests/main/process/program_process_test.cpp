// The real program, started as a process the way a person or a script starts it.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/program.h"
#include "platform/text.h"
#include "program_under_test.h"
#include "support/client_folder.h"
#include "support/processes/child_process.h"

namespace tarvo::test {
namespace {

using platform::OsString;

// Compared with the whole of standard output, so each space and the final line end count. The
// pieces are joined by the compiler with nothing in between, which is why each line carries its
// own \n.
const std::string kHelpText =
    "Daradav Tarvo 0.1.1\n"
    "Coloque na pasta do jogo, feche os clientes e execute.\n"
    "Opcoes: --game-dir PASTA | --diagnose | --recover-only | --history \"Autopatch Tarvo.dat\" ou "
    "\"TARVO RPG.dat\" | --verify | --yes | --no-pause\n"
    "Nao altera servidor, conta ou senha. Backups e logs: .tarvo-repair\n";

// The same text is expected on standard error and, in the fatal record, both as the display text
// and as the only link of the error chain.
const std::string kGameFolder = "GAME_FOLDER: coloque o reparador na pasta que contem kelmon.exe e DATA.INI";

// A run of the program with its own temporary folder and its output kept apart.
class ProgramRun {
public:
    // The stream files go to the work folder and the program's temporary files to another, so a
    // test can list the temporary folder and find only what the program itself left there.
    test::ProcessOutcome run(std::vector<OsString> arguments, std::string input = "\n") {
        return test::run_process(program_path(), {std::move(arguments), test::Streams::files, std::move(input),
                                                  work_.root(), temporary_.root()});
    }
    const ClientFolder& temporary() const { return temporary_; }

private:
    ClientFolder temporary_{ClientFolder::Contents::empty};
    ClientFolder work_{ClientFolder::Contents::empty};
};

TEST(Program, HelpTextAloneAndNothingElse) {
    // The output is only compared with the constant, so the size guards the constant against a
    // slip: 271 bytes plus the 11 of " | --verify" make 282.
    ASSERT_EQ(kHelpText.size(), 282u);  // the 271 bytes of the original text and " | --verify"
    // Help must win in its long form alone and in its short form after another option. Neither run
    // may leave a log.
    for (const std::vector<OsString>& arguments :
         {std::vector<OsString>{os("--help")}, std::vector<OsString>{os("--diagnose"), os("-h")}}) {
        ProgramRun program;
        const test::ProcessOutcome outcome = program.run(arguments);
        EXPECT_EQ(outcome.exit_code, 0);
        EXPECT_EQ(outcome.standard_output, kHelpText);
        EXPECT_EQ(outcome.standard_error, "");
        EXPECT_TRUE(files_below(program.temporary().root()).empty());
    }
}

struct RejectedCase {
    std::vector<OsString> arguments;
    std::string message;
};

TEST(Program, RejectedCommandLineEndsWithCodeTwoAndNoLog) {
    const ClientFolder game;
    const OsString game_dir = game.root().native();
    // The order of judgement matters here. --help does not excuse an unknown option or a conflict,
    // option names are case-sensitive (--Yes is unknown), and an option that needs a value fails
    // when it comes last.
    const std::vector<RejectedCase> cases = {
        {{game_dir, os("--verbose")}, "ARG_UNKNOWN: --verbose"},
        {{os("--help"), os("--Yes")}, "ARG_UNKNOWN: --Yes"},
        {{game_dir, os("--history")}, "ARG_HISTORY"},
        {{os("--history"), test::not_unicode_argument(), game_dir}, "ARG_HISTORY_UTF8"},
        {{os("--game-dir")}, "ARG_GAME_DIR"},
        {{os("--game-dir"), game_dir, os("outra")}, "ARG_EXTRA"},
        {{os("--help"), game_dir, os("--diagnose"), os("--recover-only")}, "ARG_CONFLICT"},
    };
    for (const RejectedCase& c : cases) {
        SCOPED_TRACE(c.message);
        ProgramRun program;
        const test::ProcessOutcome outcome = program.run(c.arguments);
        EXPECT_EQ(outcome.exit_code, 2);
        EXPECT_EQ(outcome.standard_error, c.message + "\n");
        EXPECT_EQ(outcome.standard_output, "");
        // A rejected command line must leave no trace in either place a log can go: the temporary
        // folder here, the game folder below. The game folder is shared by all cases, so a trace
        // left by one would also fail the later ones.
        EXPECT_TRUE(files_below(program.temporary().root()).empty());
        EXPECT_FALSE(game.exists(".tarvo-repair"));
    }
}

TEST(Program, FolderWithoutClientFailsWithTheClosingTextAndAFatalEvent) {
    ASSERT_EQ(kBanner.size(), 105u);
    const ClientFolder game;
    // Without this file the folder no longer counts as a client, which both causes the failure and
    // sends the log elsewhere.
    game.remove("kelmon.exe");
    ProgramRun program;
    // Standard input is a file with a line ready: a closing pause would show its prompt.
    const test::ProcessOutcome outcome = program.run({os("--game-dir"), game.root().native()}, "\n");

    EXPECT_EQ(outcome.exit_code, 1);
    EXPECT_EQ(outcome.standard_output, kBanner);

    // Not a client folder: the log goes to the temporary folder.
    const std::vector<std::filesystem::path> logs = files_below(program.temporary().root());
    ASSERT_EQ(logs.size(), 1u);
    // The log lies two levels down, in a folder inside TarvoRepair, so the name is checked on the
    // parent of its parent.
    EXPECT_EQ(logs[0].parent_path().parent_path().filename(), "TarvoRepair");
    EXPECT_FALSE(game.exists(".tarvo-repair"));

    // The log path in the middle differs on each run. The fixed text on both sides is matched
    // exactly and what remains between them is taken as the path.
    const std::string prefix = "\nNao foi possivel concluir:\n" + kGameFolder + "\n\nEnvie este log para a staff: ";
    const std::string suffix = "\nNao apague .dat nem a pasta de backups.\n";
    const std::string& error = outcome.standard_error;
    // This has to stop the test on failure: the length computed below makes sense only when both
    // ends are present.
    ASSERT_TRUE(error.starts_with(prefix) && error.ends_with(suffix)) << error;
    const std::string shown_path = error.substr(prefix.size(), error.size() - prefix.size() - suffix.size());
    // Asks the file system whether both paths lead to the same file, since the printed path may be
    // spelled differently from the one found by listing the folder.
    EXPECT_TRUE(std::filesystem::equivalent(platform::path_from_text(shown_path), logs[0])) << shown_path;

    const std::vector<std::string> lines = lines_of(logs[0]);
    ASSERT_FALSE(lines.empty());
    const nlohmann::json fatal = nlohmann::json::parse(lines.back());
    EXPECT_EQ(fatal["stage"], "fatal");
    EXPECT_EQ(fatal["schema"], 1);
    EXPECT_EQ(fatal["version"], "0.1.1");
    // The details are compared as a whole, so an additional member would fail too. No system error
    // lies behind this failure, hence the two empty arrays.
    const nlohmann::json expected_details = {{"display", kGameFolder},
                                             {"error_chain", {kGameFolder}},
                                             {"os_codes", nlohmann::json::array()},
                                             {"os_sites", nlohmann::json::array()}};
    EXPECT_EQ(fatal["details"], expected_details);
}

TEST(Program, NoPlaceForTheLogEndsWithCodeThree) {
    const ClientFolder game;
    game.remove("kelmon.exe");  // not a client folder: only the temporary folder is tried
    const ClientFolder work(ClientFolder::Contents::empty);
    // A temporary folder below a file can never hold a log folder.
    const std::filesystem::path unusable = work.write("arquivo", "x") / "temp";
    // Started directly and not through ProgramRun, which would supply a usable temporary folder.
    const test::ProcessOutcome outcome = test::run_process(
        program_path(), {{os("--game-dir"), game.root().native()}, test::Streams::files, "\n", work.root(), unusable});

    EXPECT_EQ(outcome.exit_code, 3);
    EXPECT_EQ(outcome.standard_output, kBanner);
    EXPECT_TRUE(outcome.standard_error.starts_with("Nao foi possivel criar log: ")) << outcome.standard_error;
    EXPECT_TRUE(outcome.standard_error.ends_with(")\n")) << outcome.standard_error;  // the system error and its code
    // The usual closing text asks the player to send the log, so it must not appear when no log
    // could be made.
    EXPECT_EQ(outcome.standard_error.find("Nao foi possivel concluir"), std::string::npos);
    EXPECT_FALSE(game.exists(".tarvo-repair"));
}

struct ShellStreamsCase {
    std::string name;
    // A POSIX shell script that starts the program ("$0") with its arguments ("$@").
    std::string script;
};

TEST(Program, ClosedOrAbandonedStandardStreamsNeitherEndTheRunNorReachTheLog) {
    if (program_path().extension() == ".exe")
        GTEST_SKIP() << "a parent that closes standard streams or leaves a pipe unread is a POSIX shell's doing";
    const ClientFolder game;
    game.remove("kelmon.exe");  // the run fails at once, and says so on standard error
    const ClientFolder work(ClientFolder::Contents::empty);
    // Kept in the work folder because the temporary folder must end up holding exactly one file,
    // the log.
    const std::string exit_code_file = platform::path_to_text(work.path("exit-code"));
    // With exec the program replaces the shell, so its exit code is the shell's own. A pipeline
    // instead reports the status of its last command, here true, so the program's code travels
    // through a file. A program killed by SIGPIPE would leave 141 there (128 + 13), not 1. The sh
    // delimiter is needed because the script contains a parenthesis followed by a quote, which
    // would end a plain raw string.
    const std::vector<ShellStreamsCase> cases = {
        {"standard error closed", R"(exec "$0" "$@" 2>&-)"},
        // The reader has gone before the banner is written.
        {"standard output to a pipe nobody reads", R"sh({ sleep 1; "$0" "$@"; echo $? >')sh" + exit_code_file +
                                                       R"sh('; } | true; exit "$(cat ')sh" + exit_code_file +
                                                       R"sh(')")sh"},
    };
    for (const ShellStreamsCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ClientFolder temporary(ClientFolder::Contents::empty);
        // After -c and the script, the shell takes the next argument as $0, here the program, and
        // the remaining ones as $@.
        const test::ProcessOutcome outcome =
            test::run_process("/bin/sh", {{os("-c"), os(c.script), program_path().native(), os("--game-dir"),
                                           game.root().native(), os("--no-pause")},
                                          test::Streams::files,
                                          "\n",
                                          work.root(),
                                          temporary.root()});

        EXPECT_EQ(outcome.exit_code, 1);
        const std::vector<std::filesystem::path> logs = files_below(temporary.root());
        ASSERT_EQ(logs.size(), 1u);
        const std::vector<std::string> lines = lines_of(logs[0]);
        ASSERT_FALSE(lines.empty());
        // POSIX gives a newly opened file the lowest free descriptor. With standard error closed,
        // the log could receive number 2 and then collect the error text between its records, so
        // each line must be valid JSON.
        for (const std::string& line : lines) EXPECT_TRUE(nlohmann::json::accept(line)) << "not a record: " << line;
        // Parsed without exceptions: a bad line gives a discarded value, is_object is false, and
        // the check fails showing the line. The object test must come first, because value()
        // throws on anything else.
        const nlohmann::json last = nlohmann::json::parse(lines.back(), nullptr, false);
        EXPECT_TRUE(last.is_object() && last.value("stage", "") == "fatal") << lines.back();
    }
}

TEST(Program, WithoutArgumentsTheGameFolderIsTheProgramsOwnFolder) {
    const ClientFolder game;
    // The working folder's downloads folder cannot be made: the run fails at its first stage,
    // after the log has been opened.
    game.write(".tarvo-repair/downloads", "a file where the folder belongs");
    // The copy is started through the folder's plain (not extended-length) path, as a person would.
    const std::filesystem::path copy =
        std::filesystem::temp_directory_path() / game.root().filename() / program_path().filename();
    std::filesystem::copy_file(program_path(), copy);

    const ClientFolder work(ClientFolder::Contents::empty);
    const ClientFolder temporary(ClientFolder::Contents::empty);
    const test::ProcessOutcome outcome =
        test::run_process(copy, {{}, test::Streams::files, "\n", work.root(), temporary.root()});

    EXPECT_EQ(outcome.exit_code, 1) << outcome.standard_error;
    // The log must be in the folder of the started copy and not in the temporary one, which shows
    // that the program found its own folder without --game-dir.
    EXPECT_TRUE(files_below(temporary.root()).empty());
    const std::vector<std::filesystem::path> logs = files_below(game.path(".tarvo-repair/logs"));
    ASSERT_EQ(logs.size(), 1u);
    const nlohmann::json fatal = nlohmann::json::parse(lines_of(logs[0]).back());
    EXPECT_EQ(fatal["stage"], "fatal");
    // The blocked downloads folder is a failure of the system itself, so unlike a missing client
    // it brings one system code.
    EXPECT_EQ(fatal["details"]["os_codes"].size(), 1u);
    EXPECT_EQ(fatal["details"]["error_chain"].size(), 1u);
}

}  // namespace
}  // namespace tarvo::test
