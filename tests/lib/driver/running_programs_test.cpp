/*
 * Checks that check_programs_closed refuses when a watched program runs from the game folder or
 * below it, and ignores the same name elsewhere. A harmless idle program is copied under a watched
 * name and started, so the real process list is examined. A new process may take a moment to show
 * there, so tests that expect a refusal poll through check_once_visible.
 */
#include "driver/running_programs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/text.h"
#include "support/client_folder.h"
#include "support/processes/child_process.h"

namespace tarvo::test {
namespace {

// Puts the idle program in the folder under `name` and starts it.
ChildProcess start_posing_as(const ClientFolder& folder, std::string_view name) {
    const std::filesystem::path program = folder.path(name);
    // The folder may already hold a file of this name, which copy_file would refuse to overwrite.
    // A folder within `name`, as in bin/kelmon.exe, must exist beforehand.
    folder.remove(name);
    std::filesystem::copy_file(test::idle_program_path(), program);
    return ChildProcess::start(program, {});
}

// The check's verdict once the started program has had time to show in the process list.
Status check_once_visible(const std::filesystem::path& game_dir) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        Status closed = check_programs_closed(game_dir);
        // Returns on the first refusal; a pass is believed only after 30 seconds, so this suits
        // tests that expect a refusal. The steady clock keeps changes to the system time from
        // moving the deadline.
        if (!closed || std::chrono::steady_clock::now() > deadline) return closed;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

TEST(CheckProgramsClosed, PassesWhenNoWatchedProgramRuns) {
    ClientFolder folder;
    const Status closed = check_programs_closed(folder.root());
    EXPECT_TRUE(closed.has_value()) << full_text(closed.error());
}

TEST(CheckProgramsClosed, AWatchedProgramRunningFromTheGameFolderBlocks) {
    // KELMON.EXE shows that letter case does not matter for the match, and that the message
    // repeats the name as the running file has it.
    for (const char* name :
         {"kelmon.exe", "Autopatch Tarvo.exe", "TARVO RPG.exe", "Tarvo Launcher Updater.exe", "KELMON.EXE"}) {
        ClientFolder folder;
        ChildProcess program = start_posing_as(folder, name);
        ASSERT_TRUE(program.started()) << name;
        const Status closed = check_once_visible(folder.root());
        ASSERT_FALSE(closed.has_value()) << name << " was not seen";
        EXPECT_EQ(full_text(closed.error()), "PROCESS_ACTIVE: feche " + std::string(name) + " antes de atualizar");
    }
}

TEST(CheckProgramsClosed, AWatchedProgramBelowTheGameFolderBlocks) {
    ClientFolder folder;
    folder.make_folder("bin");
    ChildProcess program = start_posing_as(folder, "bin/kelmon.exe");
    ASSERT_TRUE(program.started());
    EXPECT_FALSE(check_once_visible(folder.root()).has_value());
}

TEST(CheckProgramsClosed, TheSameNameRunningElsewhereDoesNotBlock) {
    ClientFolder game;
    ClientFolder other;
    ChildProcess program = start_posing_as(other, "kelmon.exe");
    ASSERT_TRUE(program.started());
    // Seen from its own folder, so it is surely in the list when the game folder is checked.
    ASSERT_FALSE(check_once_visible(other.root()).has_value());

    // One direct check is enough, as the process is known to be listed; polling would wait out the
    // whole deadline on a pass.
    const Status closed = check_programs_closed(game.root());
    EXPECT_TRUE(closed.has_value()) << full_text(closed.error());
}

TEST(CheckProgramsClosed, AFolderWhoseNameExtendsTheGameFoldersDoesNotBlock) {
    ClientFolder game;
    // For a game folder /tmp/x this is /tmp/x-old. Its text starts with the game folder's, so
    // comparing plain prefixes without a separator would wrongly count the program as inside.
    const std::filesystem::path sibling = platform::path_from_text(platform::path_to_text(game.root()) + "-old");
    std::filesystem::create_directory(sibling);
    {
        const std::filesystem::path program = sibling / "kelmon.exe";
        std::filesystem::copy_file(test::idle_program_path(), program);
        ChildProcess started = ChildProcess::start(program, {});
        ASSERT_TRUE(started.started());
        ASSERT_FALSE(check_once_visible(sibling).has_value());
        const Status closed = check_programs_closed(game.root());
        EXPECT_TRUE(closed.has_value()) << full_text(closed.error());
    }
    // The inner block has ended the child's scope by now, as a program in use can keep its folder
    // from being deleted. No ClientFolder owns this folder, so it is removed by hand.
    std::filesystem::remove_all(sibling);
}

}  // namespace
}  // namespace tarvo::test
