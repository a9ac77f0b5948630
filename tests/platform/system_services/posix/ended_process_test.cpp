// A program that has ended but whose parent has not yet collected its exit status (a zombie) is
// no longer running: the snapshot leaves it out, although its executable can no longer be read
// and only its name remains.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/process_list.h"
#include "support/archives/scratch_folder.h"

extern char** environ;

namespace tarvo::test {

using namespace platform;

namespace {

constexpr const char* kProgramName = "ended-probe";

bool is_zombie(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const auto name_end = line.rfind(')');
    return name_end != std::string::npos && name_end + 2 < line.size() && line[name_end + 2] == 'Z';
}

TEST(ListProcesses, LeavesOutAProgramThatHasEndedButIsNotCollected) {
    grf::test::ScratchFolder scratch;
    const std::filesystem::path program = scratch / kProgramName;
    std::filesystem::copy_file("/bin/true", program);
    char* arguments[] = {const_cast<char*>(kProgramName), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, arguments, environ), 0);
    // The program ends at once; nothing collects it until the end of the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!is_zombie(pid) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(is_zombie(pid));

    const auto processes = list_processes();
    ASSERT_TRUE(processes.has_value());
    for (const RunningProcess& process : *processes) EXPECT_NE(process.name, kProgramName);

    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
}

}  // namespace
}  // namespace tarvo::test
