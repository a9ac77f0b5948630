// Two instances of the program on one game folder: the first waits at its confirmation with every
// lock held, the second must give up at once and leave the folder as it found it. The program
// here is built with the loopback test server as its patch server.
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/file.h"
#include "platform/file_lock.h"
#include "platform/text.h"
#include "program_under_test.h"
#include "support/client_folder.h"
#include "support/https/test_server.h"
#include "support/processes/child_process.h"

namespace tarvo::test {
namespace {

using platform::OsString;

const std::string kLockBusy = "LOCK_BUSY: Autopatch Tarvo.lock; feche o outro atualizador";

std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

// Every file and folder below `root` (relative path as text) with the file's bytes.
std::map<std::string, std::string> snapshot(const std::filesystem::path& root) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        // Cut as text: the extended-length form of Windows paths defeats lexical path arithmetic.
        const std::filesystem::path relative_path = entry.path().native().substr(root.native().size() + 1);
        const std::string relative = platform::path_to_text(relative_path);
        entries[relative] = entry.is_directory() ? "<folder>" : read_bytes(entry.path());
    }
    return entries;
}

std::vector<std::string> added(const std::map<std::string, std::string>& before,
                               const std::map<std::string, std::string>& after) {
    std::vector<std::string> names;
    for (const auto& [name, content] : after)
        if (!before.contains(name)) names.push_back(name);
    return names;
}

// Folders for one instance's streams and temporary files.
struct InstanceFolders {
    ClientFolder work{ClientFolder::Contents::empty};
    ClientFolder temporary{ClientFolder::Contents::empty};
};

// Another process takes none of the three locks while the first instance holds them.
void expect_every_lock_held(const ClientFolder& game) {
    for (const char* name : {"Autopatch Tarvo.lock", "TARVO RPG.lock", ".tarvo-repair/repair.lock"}) {
        auto file = platform::File::open_or_create(game.path(name));
        ASSERT_TRUE(file.has_value()) << name;
        EXPECT_FALSE(platform::try_lock_last_byte(*file).has_value()) << name << " was free";
    }
}

// Two patches pending over the history, as a client one update behind the list's last two.
void serve_two_pending_patches(const test::HttpsTestServer& server, const ClientFolder& game) {
    server.put("program/direzuzu/plist.txt", "1 tarvo-0001.thor\n2 tarvo-0002.thor\n3 tarvo-0003.thor\n");
    game.write_history("Autopatch Tarvo.dat", 1);
}

const std::string kTwoPendingAtConfirmation = "Historico: 1. Atualizacoes pendentes: 2.\n" + kConfirmation;

struct SecondInstanceCase {
    std::string mode;
    std::vector<OsString> options;
};

TEST(ProgramInstances, SecondInstanceFailsWithLockBusyAndChangesNothing) {
    const std::optional<test::HttpsTestServer> server = test::HttpsTestServer::find();
    ASSERT_TRUE(server.has_value()) << "the HTTPS test server fixture did not run";
    const ClientFolder game;
    serve_two_pending_patches(*server, game);
    const OsString game_dir = game.root().native();

    // The first instance reaches its confirmation with an input that stays open.
    const InstanceFolders first_folders;
    test::ChildProcess first = test::ChildProcess::start(test::program_path(), {{os("--game-dir"), game_dir},
                                                                                test::Streams::pipes,
                                                                                "",
                                                                                first_folders.work.root(),
                                                                                first_folders.temporary.root()});
    ASSERT_TRUE(first.started());
    const std::string shown = first.read_output_until(kConfirmation);
    ASSERT_TRUE(shown.ends_with(kTwoPendingAtConfirmation)) << shown;
    expect_every_lock_held(game);

    const std::vector<SecondInstanceCase> cases = {
        {"repair", {}},
        {"repair without confirmation", {os("--yes")}},
        {"diagnose", {os("--diagnose")}},
        {"recover-only", {os("--recover-only")}},
    };
    for (const SecondInstanceCase& c : cases) {
        SCOPED_TRACE(c.mode);
        const std::map<std::string, std::string> before = snapshot(game.root());
        std::vector<OsString> arguments{os("--game-dir"), game_dir, os("--no-pause")};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const InstanceFolders second_folders;
        const test::ProcessOutcome second =
            test::run_process(test::program_path(), {arguments, test::Streams::files, "ATUALIZAR\n",
                                                     second_folders.work.root(), second_folders.temporary.root()});

        EXPECT_EQ(second.exit_code, 1);
        EXPECT_EQ(second.standard_output, test::kBanner);
        const std::string failure_start = "\nNao foi possivel concluir:\n" + kLockBusy + ": ";
        EXPECT_TRUE(second.standard_error.starts_with(failure_start)) << second.standard_error;

        // Its own log is all it added; everything else is as it was, byte for byte.
        std::map<std::string, std::string> after = snapshot(game.root());
        const std::vector<std::string> new_entries = added(before, after);
        ASSERT_EQ(new_entries.size(), 1u) << ::testing::PrintToString(new_entries);
        const std::filesystem::path log = game.root() / platform::path_from_text(new_entries[0]);
        EXPECT_EQ(log.parent_path(), game.path(".tarvo-repair/logs"));
        after.erase(new_entries[0]);
        EXPECT_EQ(after, before);

        const std::vector<std::string> records = test::lines_of(log);
        ASSERT_FALSE(records.empty());
        const nlohmann::json fatal = nlohmann::json::parse(records.back());
        EXPECT_EQ(fatal["stage"], "fatal");
        ASSERT_EQ(fatal["details"]["error_chain"].size(), 2u) << fatal.dump();
        EXPECT_EQ(fatal["details"]["error_chain"][0], kLockBusy);
        EXPECT_EQ(fatal["details"]["os_codes"].size(), 1u);
    }

    // The first instance was never disturbed: it still waits, and ends when its input does.
    const test::ProcessOutcome first_end = first.finish();
    EXPECT_EQ(first_end.exit_code, 1);
    EXPECT_EQ(first_end.standard_output, shown);
    EXPECT_NE(first_end.standard_error.find("\nINPUT_CLOSED\n"), std::string::npos) << first_end.standard_error;
    EXPECT_EQ(game.read("Autopatch Tarvo.dat"), R"({"last_patch_index":1})");
}

// Started as a player starts it: from inside the game folder, which it then takes as its own.
TEST(ProgramInstances, ProgramInTheGameFolderHoldsEveryLockWhileItWaits) {
    const std::optional<test::HttpsTestServer> server = test::HttpsTestServer::find();
    ASSERT_TRUE(server.has_value()) << "the HTTPS test server fixture did not run";
    const ClientFolder game;
    serve_two_pending_patches(*server, game);
    const std::filesystem::path program = game.root() / test::program_path().filename();
    std::filesystem::copy_file(test::program_path(), program);

    const InstanceFolders first_folders;
    test::ChildProcess first = test::ChildProcess::start(
        program, {{}, test::Streams::pipes, "", first_folders.work.root(), first_folders.temporary.root()});
    ASSERT_TRUE(first.started());
    const std::string shown = first.read_output_until(kConfirmation);
    ASSERT_TRUE(shown.ends_with(kTwoPendingAtConfirmation)) << shown;
    expect_every_lock_held(game);

    const InstanceFolders second_folders;
    const test::ProcessOutcome second = test::run_process(
        test::program_path(), {{os("--game-dir"), game.root().native(), os("--diagnose"), os("--no-pause")},
                               test::Streams::files,
                               "",
                               second_folders.work.root(),
                               second_folders.temporary.root()});
    EXPECT_EQ(second.exit_code, 1);
    EXPECT_TRUE(second.standard_error.starts_with("\nNao foi possivel concluir:\n" + kLockBusy + ": "))
        << second.standard_error;

    const test::ProcessOutcome first_end = first.finish();
    EXPECT_EQ(first_end.exit_code, 1);
    EXPECT_NE(first_end.standard_error.find("\nINPUT_CLOSED\n"), std::string::npos) << first_end.standard_error;
}

}  // namespace
}  // namespace tarvo::test
