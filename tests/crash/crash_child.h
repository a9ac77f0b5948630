#pragma once
// Runs the tool as a child process, optionally with the crash interposer preloaded.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tarvo::crash {

struct ChildOutcome {
    bool exited = false;      // ended by itself, with `exit_code`
    int exit_code = -1;
    bool killed = false;      // ended by SIGKILL (the interposer's crash)
    std::string output;       // standard output and standard error together
};

// Runs `program` with `arguments`, the current environment plus `environment`, standard input
// from /dev/null. Waits for it to end.
ChildOutcome run_child(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                       const std::map<std::string, std::string>& environment);

}  // namespace tarvo::crash
