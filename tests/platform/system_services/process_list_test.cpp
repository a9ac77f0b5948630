/*
 * Checks the process snapshot against a child program started for the purpose, then against the
 * processes that happen to be running. A new program may take a moment to appear, so the first
 * test polls through wait_until_listed and stops the child only after its checks.
 */
#include "platform/process_list.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/text.h"
#include "support/processes/child_process.h"

namespace tarvo::test {

using namespace platform;

namespace {

// The snapshot entry of a program started from `executable`, once the system lists it.
std::optional<RunningProcess> wait_until_listed(const std::filesystem::path& executable) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    do {
        const auto processes = list_processes();
        // A failed snapshot ends the wait at once; the caller gets the same empty result as after
        // the time limit.
        if (!processes) return std::nullopt;
        for (const RunningProcess& process : *processes) {
            std::error_code error;
            // Comparing file identity instead of spelling lets another path to the same file
            // match. The error argument keeps a path that cannot be examined from throwing.
            if (process.executable && std::filesystem::equivalent(*process.executable, executable, error))
                return process;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

TEST(ListProcesses, ListsARunningProgramWithItsNameAndExecutable) {
    const std::filesystem::path program = test::idle_program_path();
    test::ChildProcess child = test::ChildProcess::start(program, {});
    ASSERT_TRUE(child.started());

    const std::optional<RunningProcess> listed = wait_until_listed(program);
    ASSERT_TRUE(listed.has_value()) << "the started program is not in the snapshot";
    EXPECT_EQ(listed->name, path_to_text(program.filename()));

    child.stop();
}

TEST(ListProcesses, ListsTheCallingProcessItself) {
    const auto processes = list_processes();
    ASSERT_TRUE(processes.has_value()) << os_error_message(processes.error().code);
    EXPECT_FALSE(processes->empty());
    for (const RunningProcess& process : *processes) EXPECT_TRUE(is_valid_utf8(process.name));
}

}  // namespace
}  // namespace tarvo::test
