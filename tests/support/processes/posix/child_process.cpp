#include "support/processes/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <thread>

#include "support/processes/stream_files.h"

extern char** environ;

namespace tarvo::test {
namespace {

// The test's environment with the given variables, and TMPDIR for the setup's temporary folder, in
// place of the test's own of those names.
std::vector<std::string> child_environment(const ProcessSetup& setup, const EnvironmentVariables& variables) {
    EnvironmentVariables replaced = variables;
    if (setup.temporary_folder) replaced.emplace_back("TMPDIR", setup.temporary_folder->string());
    const auto is_replaced = [&](std::string_view entry) {
        for (const auto& [name, value] : replaced)
            if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=') return true;
        return false;
    };
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (!is_replaced(*entry)) environment.emplace_back(*entry);
    for (const auto& [name, value] : replaced) environment.push_back(name + "=" + value);
    return environment;
}

void close_descriptor(std::intptr_t& descriptor) {
    if (descriptor >= 0) close(static_cast<int>(descriptor));
    descriptor = -1;
}

}  // namespace

platform::OsString not_unicode_argument() { return "\xFF"; }

ChildProcess ChildProcess::start(const std::filesystem::path& program, const ProcessSetup& setup,
                                 const EnvironmentVariables& environment) {
    ChildProcess child;
    child.streams_ = setup.streams;
    child.work_folder_ = setup.work_folder;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int input_pipe[2] = {-1, -1};
    int output_pipe[2] = {-1, -1};
    switch (setup.streams) {
        case Streams::inherited: posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0); break;
        case Streams::files:
            std::ofstream(input_file(setup.work_folder), std::ios::binary) << setup.input;
            posix_spawn_file_actions_addopen(&actions, 0, input_file(setup.work_folder).c_str(), O_RDONLY, 0);
            posix_spawn_file_actions_addopen(&actions, 1, output_file(setup.work_folder).c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0600);
            break;
        case Streams::pipes:
            // An input the program stopped reading must fail the write, not end the test.
            signal(SIGPIPE, SIG_IGN);
            if (pipe2(input_pipe, O_CLOEXEC) != 0 || pipe2(output_pipe, O_CLOEXEC) != 0) {
                ADD_FAILURE() << "cannot make pipes: " << std::strerror(errno);
                return child;
            }
            posix_spawn_file_actions_adddup2(&actions, input_pipe[0], 0);
            posix_spawn_file_actions_adddup2(&actions, output_pipe[1], 1);
            break;
    }
    if (setup.streams != Streams::inherited)
        posix_spawn_file_actions_addopen(&actions, 2, error_file(setup.work_folder).c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);

    std::vector<std::string> environment_entries = child_environment(setup, environment);
    std::vector<char*> envp;
    for (std::string& entry : environment_entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const platform::OsString& argument : setup.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    const int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The child has its own copies; the test keeps only its ends.
    child.input_pipe_ = input_pipe[1];
    child.output_pipe_ = output_pipe[0];
    if (input_pipe[0] >= 0) close(input_pipe[0]);
    if (output_pipe[1] >= 0) close(output_pipe[1]);
    if (error != 0) {
        ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(error);
        child.close_pipes();
        return child;
    }
    child.process_ = pid;
    return child;
}

void ChildProcess::write_input(std::string_view bytes) {
    while (!bytes.empty() && input_pipe_ >= 0) {
        const ssize_t written = ::write(static_cast<int>(input_pipe_), bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) {
            ADD_FAILURE() << "cannot write to the program's input: " << std::strerror(errno);
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

void ChildProcess::close_input() { close_descriptor(input_pipe_); }

std::size_t ChildProcess::read_output(std::span<char> buffer) {
    if (output_pipe_ < 0) return 0;
    for (;;) {
        const ssize_t count = ::read(static_cast<int>(output_pipe_), buffer.data(), buffer.size());
        if (count >= 0) return static_cast<std::size_t>(count);
        if (errno != EINTR) return 0;
    }
}

void ChildProcess::close_pipes() {
    close_descriptor(input_pipe_);
    close_descriptor(output_pipe_);
}

int ChildProcess::wait() {
    if (process_ == 0) return -1;
    int status = 0;
    while (waitpid(static_cast<pid_t>(process_), &status, 0) < 0 && errno == EINTR) {
    }
    process_ = 0;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
}

bool ChildProcess::ends_within(std::chrono::milliseconds limit) {
    if (process_ == 0) return true;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        siginfo_t ended{};
        // WNOWAIT leaves the ended program to wait(), which reaps it and reads its status.
        const int result = waitid(P_PID, static_cast<id_t>(process_), &ended, WEXITED | WNOHANG | WNOWAIT);
        if (result < 0 && errno != EINTR) return true;  // nothing left to wait for; wait() tells
        if (result == 0 && ended.si_pid != 0) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void ChildProcess::stop() {
    if (process_ == 0) return;
    kill(static_cast<pid_t>(process_), SIGKILL);
    wait();
}

}  // namespace tarvo::test
