/*
 * Runs a program to its end with its three standard streams bound to files in the work folder,
 * then returns the exit code and what it wrote. With files in place of pipes, a child with much
 * output cannot block while the parent only waits. The input is therefore written before the start
 * and the outputs are read after the wait.
 */
#include "process/process_runner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace tarvo::test {
namespace {

std::string read_all(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

}  // namespace

ProcessOutcome run_process(const std::filesystem::path& program, const ProcessSetup& setup) {
    const std::filesystem::path input = setup.work_folder / "stdin.bin";
    const std::filesystem::path output = setup.work_folder / "stdout.bin";
    const std::filesystem::path error = setup.work_folder / "stderr.bin";
    // The temporary stream closes at the end of this statement, so the input is complete before
    // the child opens it.
    std::ofstream(input, std::ios::binary) << setup.input;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, error.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

    std::vector<std::string> environment;
    // An inherited TMPDIR is dropped so that the one added below is the only one.
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (std::strncmp(*entry, "TMPDIR=", 7) != 0) environment.emplace_back(*entry);
    environment.push_back("TMPDIR=" + setup.temporary_folder.string());

    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const platform::OsString& argument : setup.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    // These pointers refer into the strings of environment, which must not change until the spawn.
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    pid_t child = 0;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself, so errno is not consulted.
    if (spawned != 0) throw std::runtime_error("cannot start " + program.string() + ": " + std::strerror(spawned));

    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) throw std::runtime_error("cannot wait for the child process");
    }
    ProcessOutcome outcome;
    // Death by a signal is reported as shells do: signal 9 gives 137.
    outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    outcome.standard_output = read_all(output);
    outcome.standard_error = read_all(error);
    return outcome;
}

// The byte 0xFF never occurs in valid UTF-8.
platform::OsString not_unicode_argument() { return "\xFF"; }

}  // namespace tarvo::test
