// The launcher choice at a real console: the program runs on a pseudo-terminal, as when a person
// starts it in a terminal window, with two launcher histories that disagree. The person's answer
// decides which history the run trusts; without a person at the console nothing is asked. The
// program here is built with the loopback test server as its patch server.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "main/process/program_under_test.h"
#include "platform/file.h"
#include "platform/file_lock.h"
#include "support/client_folder.h"
#include "support/https/test_server.h"
#include "support/processes/child_process.h"

extern char** environ;

namespace tarvo::test {
namespace {

const std::string kQuestion =
    "Existem historicos diferentes. Escolha o launcher que voce realmente usa; nao escolha por numero.\n"
    "1 = Autopatch Tarvo.exe | 2 = TARVO RPG.exe | ENTER = parar e enviar log para staff\n> ";
const std::string kClosingPause = "Pressione ENTER para fechar.\n> ";
const std::string kDivergent = "STATE_DIVERGENT: historicos diferentes; indique o launcher utilizado";
const std::string kNothingPending =
    "Nao ha patches pendentes no historico. Isso nao comprova a integridade de todos os arquivos antigos.\n";

// The same list the other tests of this program publish, so that they may run side by side.
constexpr std::string_view kPatchList = "1 tarvo-0001.thor\n2 tarvo-0002.thor\n";

constexpr const char* kLockFiles[] = {"Autopatch Tarvo.lock", "TARVO RPG.lock", ".tarvo-repair/repair.lock"};

// Whether another updater could take the lock file's lock right now (it lets it go again).
bool lock_is_free(const std::filesystem::path& path) {
    auto file = platform::File::open_or_create(path);
    return file && platform::try_lock_last_byte(*file).has_value();
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// The program on the slave side of a new pseudo-terminal, which is its controlling terminal,
// standard input and standard output; standard error goes to a file. The terminal passes lines
// on as a person types them (canonical input) but neither echoes them nor translates line ends,
// so that the master side reads exactly the bytes the program wrote.
class ConsoleProgram {
public:
    ConsoleProgram(std::vector<std::string> arguments, const std::filesystem::path& error_file) {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
            ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
            return;
        }
        const std::string slave_name = ptsname(master_);
        const int slave = open(slave_name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios settings{};
        if (slave < 0 || tcgetattr(slave, &settings) != 0) {
            ADD_FAILURE() << "cannot open " << slave_name << ": " << std::strerror(errno);
            if (slave >= 0) close(slave);
            return;
        }
        settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
        settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        EXPECT_EQ(tcsetattr(slave, TCSANOW, &settings), 0) << std::strerror(errno);
        const int error = open(error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);

        // Everything the child needs is prepared before the fork: after it, only calls that are
        // safe in a copy of a threaded process.
        const std::string program = test::program_path().string();
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);

        const pid_t pid = fork();
        if (pid == 0) {
            if (setsid() < 0 || ioctl(slave, TIOCSCTTY, 0) != 0 || dup2(slave, 0) < 0 || dup2(slave, 1) < 0 ||
                dup2(error, 2) < 0)
                _exit(126);
            execve(program.c_str(), argv.data(), environ);
            _exit(127);
        }
        close(slave);
        close(error);
        if (pid < 0) {
            ADD_FAILURE() << "cannot start the program: " << std::strerror(errno);
            return;
        }
        pid_ = pid;
    }

    ConsoleProgram(const ConsoleProgram&) = delete;
    ConsoleProgram& operator=(const ConsoleProgram&) = delete;

    ~ConsoleProgram() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
    }

    bool started() const { return pid_ > 0; }

    // Reads the console until what it showed ends with `text`, the program ends, or a minute
    // passes; returns everything shown so far.
    const std::string& read_until_shown(const std::string& text) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!shown_.ends_with(text) && read_some(give_up)) {
        }
        return shown_;
    }

    // Types a line (or, with "\x04" at the start of a line, the end of input) at the console.
    void type(std::string_view keys) {
        while (!keys.empty()) {
            const ssize_t written = write(master_, keys.data(), keys.size());
            if (written < 0 && errno == EINTR) continue;
            ASSERT_GT(written, 0) << std::strerror(errno);
            keys.remove_prefix(static_cast<std::size_t>(written));
        }
    }

    // Reads what is left on the console and waits for the end of the program; returns its exit
    // code, or -1 when it did not end within a minute.
    int finish() {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (read_some(give_up)) {
        }
        if (pid_ <= 0) return -1;
        for (;;) {
            int status = 0;
            const pid_t ended = waitpid(pid_, &status, WNOHANG);
            if (ended == pid_) {
                pid_ = 0;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (std::chrono::steady_clock::now() > give_up) return -1;
            usleep(10000);
        }
    }

    const std::string& shown() const { return shown_; }

private:
    // One read from the master side; false once the program has closed the terminal (the master
    // then reads an error) or the time is up.
    bool read_some(std::chrono::steady_clock::time_point give_up) {
        if (master_ < 0) return false;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd ready{master_, POLLIN, 0};
        const int polled = poll(&ready, 1, static_cast<int>(left.count()));
        if (polled < 0) return errno == EINTR;
        if (polled == 0) return false;
        char buffer[4096];
        const ssize_t count = read(master_, buffer, sizeof buffer);
        if (count < 0) return errno == EINTR || errno == EAGAIN;
        if (count == 0) return false;
        shown_.append(buffer, static_cast<std::size_t>(count));
        return true;
    }

    int master_ = -1;
    pid_t pid_ = 0;
    std::string shown_;
};

std::vector<nlohmann::json> records_of_run(const ClientFolder& game) {
    std::vector<nlohmann::json> records;
    const std::vector<std::filesystem::path> logs = test::files_below(game.path(".tarvo-repair/logs"));
    EXPECT_EQ(logs.size(), 1u);
    if (logs.size() != 1) return records;
    for (const std::string& line : test::lines_of(logs[0])) records.push_back(nlohmann::json::parse(line));
    return records;
}

std::vector<std::string> history_stages(const std::vector<nlohmann::json>& records) {
    std::vector<std::string> stages;
    for (const nlohmann::json& record : records) {
        const std::string stage = record.at("stage");
        if (stage.starts_with("history_") || stage == "fatal") stages.push_back(stage);
    }
    return stages;
}

const nlohmann::json* record_of(const std::vector<nlohmann::json>& records, std::string_view stage) {
    for (const nlohmann::json& record : records)
        if (record.at("stage") == stage) return &record;
    return nullptr;
}

std::string read_text(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// A client folder whose two launchers stopped at different patches: the first at 1, the second
// at 2, the last patch of the server's list.
class ProgramConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::optional<test::HttpsTestServer> server = test::HttpsTestServer::find();
        ASSERT_TRUE(server.has_value()) << "the HTTPS test server fixture did not run";
        server->put("program/direzuzu/plist.txt", kPatchList);
        game_.write_history("Autopatch Tarvo.dat", 1);
        game_.write_history("TARVO RPG.dat", 2);
    }

    std::vector<std::string> arguments(std::vector<std::string> options) const {
        std::vector<std::string> all{"--game-dir", game_.root().string()};
        all.insert(all.end(), options.begin(), options.end());
        return all;
    }

    std::filesystem::path error_file() const { return work_.path("stderr.txt"); }

    // The histories are as they were: choosing one changes neither file.
    void expect_histories_unchanged() const {
        EXPECT_EQ(game_.read("Autopatch Tarvo.dat"), R"({"last_patch_index":1})");
        EXPECT_EQ(game_.read("TARVO RPG.dat"), R"({"last_patch_index":2})");
    }

    ClientFolder game_;
    ClientFolder work_{ClientFolder::Contents::empty};
};

struct ChoiceCase {
    std::string label;
    std::string answer;
    std::string chosen;        // the history file the answer names
    std::uint64_t index;       // the index it holds
    nlohmann::json pending;    // "pending" of "history_resolved"
    std::string after_choice;  // what the console shows next
};

TEST_F(ProgramConsoleTest, TheAnswerChoosesTheHistoryTheRunTrusts) {
    const std::vector<ChoiceCase> cases = {
        {"first launcher", "1\n", "Autopatch Tarvo.dat", 1,
         nlohmann::json::parse(R"([{"file":"tarvo-0002.thor","index":2}])"),
         "Historico: 1. Atualizacoes pendentes: 1.\n" + kConfirmation},
        {"second launcher, answer with blanks around it", " \t2  \n", "TARVO RPG.dat", 2, nlohmann::json::array(),
         "Historico: 2. Atualizacoes pendentes: 0.\n" + kNothingPending},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.label);
        game_.remove(".tarvo-repair/logs");
        ConsoleProgram program(arguments({"--no-pause"}), error_file());
        ASSERT_TRUE(program.started());
        const std::string& asked = program.read_until_shown(kQuestion);
        ASSERT_TRUE(asked.ends_with("Consultando atualizacoes oficiais por HTTPS...\n" + kQuestion)) << asked;

        program.type(c.answer);
        program.read_until_shown(c.after_choice);
        // The first launcher leaves a patch pending: the run asks for its confirmation, which is
        // refused here; the second is up to date and the run ends by itself.
        if (c.after_choice.ends_with(kConfirmation)) program.type("nao\n");
        const int exit_code = program.finish();
        const std::string& shown = program.shown();
        ASSERT_TRUE(shown.find(kQuestion + c.after_choice) != std::string::npos) << shown;
        EXPECT_EQ(occurrences(shown, kQuestion), 1u) << shown;
        if (c.after_choice.ends_with(kConfirmation)) {
            EXPECT_EQ(exit_code, 1);
            EXPECT_NE(read_text(error_file()).find("\nCANCELED: nenhum patch novo aplicado\n"), std::string::npos);
        } else {
            EXPECT_EQ(exit_code, 0) << read_text(error_file());
            EXPECT_TRUE(shown.ends_with(kNothingPending)) << shown;
        }

        // The divergence is logged once, then the choice with the history it names alone.
        const std::vector<nlohmann::json> records = records_of_run(game_);
        std::vector<std::string> expected_stages{"history_validation", "history_resolved"};
        if (exit_code == 1) expected_stages.push_back("fatal");
        EXPECT_EQ(history_stages(records), expected_stages);
        const nlohmann::json* validation = record_of(records, "history_validation");
        ASSERT_NE(validation, nullptr);
        EXPECT_EQ(validation->at("details").at("display"), kDivergent);
        const nlohmann::json* resolved = record_of(records, "history_resolved");
        ASSERT_NE(resolved, nullptr);
        const nlohmann::json expected_details = {{"cache_files", {c.chosen}},
                                                 {"current_index", c.index},
                                                 {"explicit_selection", c.chosen},
                                                 {"host_last", 2},
                                                 {"pending", c.pending}};
        EXPECT_EQ(resolved->at("details"), expected_details);
        expect_histories_unchanged();
    }
}

TEST_F(ProgramConsoleTest, AnyOtherAnswerStopsTheRunWithoutAskingAgain) {
    for (const std::string answer : {"\n", "3\n", "Autopatch Tarvo.exe\n"}) {
        SCOPED_TRACE(answer);
        game_.remove(".tarvo-repair/logs");
        // Without "--no-pause": the next question at this console is the closing pause.
        ConsoleProgram program(arguments({}), error_file());
        ASSERT_TRUE(program.started());
        program.read_until_shown(kQuestion);
        // The run waits for the answer with every lock held ...
        for (const char* lock : kLockFiles) EXPECT_FALSE(lock_is_free(game_.path(lock))) << lock;
        program.type(answer);
        const std::string& next = program.read_until_shown(kClosingPause);
        ASSERT_TRUE(next.ends_with(kQuestion + kClosingPause)) << next;
        // ... and has let them all go before the closing pause.
        for (const char* lock : kLockFiles) EXPECT_TRUE(lock_is_free(game_.path(lock))) << lock;
        program.type("\n");
        EXPECT_EQ(program.finish(), 1);
        EXPECT_EQ(occurrences(program.shown(), kQuestion), 1u) << program.shown();

        const std::string error = read_text(error_file());
        EXPECT_TRUE(error.starts_with("\nNao foi possivel concluir:\n" + kDivergent + "\n\n")) << error;
        const std::vector<nlohmann::json> records = records_of_run(game_);
        EXPECT_EQ(history_stages(records), (std::vector<std::string>{"history_validation", "fatal"}));
        const nlohmann::json* fatal = record_of(records, "fatal");
        ASSERT_NE(fatal, nullptr);
        EXPECT_EQ(fatal->at("details").at("error_chain"), nlohmann::json::array({kDivergent}));
        expect_histories_unchanged();
    }
}

TEST_F(ProgramConsoleTest, EndOfInputAtTheQuestionStopsTheRun) {
    ConsoleProgram program(arguments({"--no-pause"}), error_file());
    ASSERT_TRUE(program.started());
    program.read_until_shown(kQuestion);
    program.type("\x04");
    EXPECT_EQ(program.finish(), 1);
    EXPECT_TRUE(program.shown().ends_with(kQuestion)) << program.shown();
    const std::string error = read_text(error_file());
    EXPECT_TRUE(error.starts_with("\nNao foi possivel concluir:\nINPUT_CLOSED\n\n")) << error;
    EXPECT_EQ(history_stages(records_of_run(game_)), (std::vector<std::string>{"history_validation", "fatal"}));
    expect_histories_unchanged();
}

// No question without a person who may answer it: with "--yes", in diagnose mode, or when
// standard input is not a console, the divergence ends the run as it is.
TEST_F(ProgramConsoleTest, NothingIsAskedWhenNoOneIsToAnswer) {
    struct Case {
        std::string label;
        std::vector<std::string> options;
        bool console;
    };
    const std::vector<Case> cases = {
        {"--yes at a console", {"--yes", "--no-pause"}, true},
        {"diagnose at a console", {"--diagnose", "--no-pause"}, true},
        {"input from a file", {"--no-pause"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        game_.remove(".tarvo-repair/logs");
        std::string shown;
        int exit_code = -1;
        std::string error;
        if (c.console) {
            ConsoleProgram program(arguments(c.options), error_file());
            ASSERT_TRUE(program.started());
            exit_code = program.finish();
            shown = program.shown();
            error = read_text(error_file());
        } else {
            std::vector<platform::OsString> os_arguments;
            for (const std::string& argument : arguments(c.options)) os_arguments.push_back(os(argument));
            const ClientFolder temporary(ClientFolder::Contents::empty);
            const test::ProcessOutcome outcome = test::run_process(
                test::program_path(), {os_arguments, test::Streams::files, "1\n", work_.root(), temporary.root()});
            exit_code = outcome.exit_code;
            shown = outcome.standard_output;
            error = outcome.standard_error;
        }
        EXPECT_EQ(exit_code, 1);
        EXPECT_TRUE(shown.ends_with("Consultando atualizacoes oficiais por HTTPS...\n")) << shown;
        EXPECT_EQ(shown.find("Existem historicos diferentes"), std::string::npos) << shown;
        EXPECT_TRUE(error.starts_with("\nNao foi possivel concluir:\n" + kDivergent + "\n\n")) << error;
        EXPECT_EQ(history_stages(records_of_run(game_)), (std::vector<std::string>{"history_validation", "fatal"}));
        expect_histories_unchanged();
    }
}

}  // namespace
}  // namespace tarvo::test
