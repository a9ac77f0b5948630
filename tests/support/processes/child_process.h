#pragma once
// Starting and ending real programs from tests.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarvo::testing {

// The idle program built for the tests (see idle_program.cpp).
inline std::filesystem::path idle_program_path() { return TARVO_IDLE_PROGRAM; }

// A started program. Standard input is the null device; standard output and standard error go to
// `output` when given, else to the test's own. The destructor ends the program if it still runs.
class ChildProcess {
public:
    // Fails the current test (ADD_FAILURE) and returns an empty value when the program cannot start.
    static ChildProcess start(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                              const std::optional<std::filesystem::path>& output = std::nullopt);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    bool started() const;
    // Waits for the end of the program and returns its exit code.
    int wait();
    // Ends the program at once and waits for it.
    void stop();

private:
    ChildProcess() = default;

    // Process id (POSIX) or process handle (Windows); 0 when none.
    std::intptr_t process_ = 0;
};

}  // namespace tarvo::testing
