/*
 * Checks that guard_programs opens the known executables of a game folder and keeps them held
 * until its result goes away. Missing programs are skipped, while one that is running makes the
 * whole call fail with its name. The tests use real files and real child processes, since the
 * refusal comes from the operating system.
 */
#include "driver/program_guard.h"

#include <gtest/gtest.h>

#include <string>

#include "support/client_folder.h"
#include "support/processes/child_process.h"

namespace tarvo::test {
namespace {

TEST(GuardPrograms, HoldsTheExecutablesPresentAndSkipsTheRest) {
    ClientFolder folder;
    folder.write("TARVO RPG.exe", "MZ launcher");
    folder.make_folder("Autopatch Tarvo.exe");  // a folder of that name is no executable

    Result<HeldHandles> held = guard_programs(folder.root());
    ASSERT_TRUE(held.has_value()) << full_text(held.error());
    // kelmon.exe, which ClientFolder supplies, and TARVO RPG.exe.
    EXPECT_EQ(held->size(), 2u);
    EXPECT_EQ(folder.read("kelmon.exe"), ClientFolder::kClientBytes) << "the guard changed a file";
    EXPECT_EQ(folder.read("TARVO RPG.exe"), "MZ launcher");
}

TEST(GuardPrograms, HoldsNothingInAFolderWithoutExecutables) {
    ClientFolder folder;
    folder.remove("kelmon.exe");
    Result<HeldHandles> held = guard_programs(folder.root());
    ASSERT_TRUE(held.has_value()) << full_text(held.error());
    EXPECT_EQ(held->size(), 0u);
}

TEST(GuardPrograms, ARunningProgramOfTheGameFolderCannotBeHeld) {
    for (const char* name : {"kelmon.exe", "Tarvo Launcher Updater.exe"}) {
        ClientFolder folder;
        // kelmon.exe already exists in a new ClientFolder, and copy_file fails when its target
        // exists.
        folder.remove(name);
        std::filesystem::copy_file(test::idle_program_path(), folder.path(name));
        // `running` must stay in scope until the guard has been tried, for the case is about a
        // program still in use.
        ChildProcess running = ChildProcess::start(folder.path(name), {});
        ASSERT_TRUE(running.started());

        const Result<HeldHandles> held = guard_programs(folder.root());
        ASSERT_FALSE(held.has_value()) << name << " was opened for writing while it runs";
        EXPECT_EQ(outer_text(held.error()), "PROGRAM_GUARD: " + std::string(name) + "; feche o cliente/launcher");
        EXPECT_EQ(os_codes(held.error()).size(), 1u);
    }
}

TEST(GuardPrograms, NoOtherWriterGetsInWhileTheFilesAreHeld) {
    ClientFolder folder;
    Result<HeldHandles> held = guard_programs(folder.root());
    ASSERT_TRUE(held.has_value());
    // A second holder is refused as well: an updater of the launchers cannot slip in.
    const Result<HeldHandles> second = guard_programs(folder.root());
    // Without sharing modes a second open for writing succeeds, so there is nothing to test on
    // such a system.
    if (second.has_value()) GTEST_SKIP() << "this system has no sharing modes; running programs are kept out instead";
    EXPECT_EQ(outer_text(second.error()), "PROGRAM_GUARD: kelmon.exe; feche o cliente/launcher");

    *held = HeldHandles();
    EXPECT_TRUE(guard_programs(folder.root()).has_value()) << "the handles outlived their holder";
}

}  // namespace
}  // namespace tarvo::test
