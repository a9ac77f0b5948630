#pragma once
// Starting and ending real programs from tests, the way a person or a script starts them.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/program.h"

namespace tarvo::test {

// The idle program built for the tests (see idle_program.cpp).
inline std::filesystem::path idle_program_path() { return TARVO_IDLE_PROGRAM; }

// An argument that is not valid Unicode on this platform (a lone byte 0xFF; a lone surrogate on
// Windows).
platform::OsString not_unicode_argument();

// Where a started program's standard streams lead.
enum class Streams {
    // Input from the null device; output and errors to the test's own.
    inherited,
    // Input from a file holding `ProcessSetup::input`, so never a console; output and errors kept
    // in files of `ProcessSetup::work_folder`.
    files,
    // Input and output through pipes the test writes to and reads from, the input open until the
    // test closes it; errors kept in a file of `ProcessSetup::work_folder`.
    pipes,
};

struct ProcessSetup {
    std::vector<platform::OsString> arguments;
    Streams streams = Streams::inherited;
    std::string input;
    // Holds the files behind the streams (Streams::files and Streams::pipes).
    std::filesystem::path work_folder;
    // The program's temporary folder (TMPDIR; TMP and TEMP on Windows); the test's own when none.
    std::optional<std::filesystem::path> temporary_folder;
};

// Variables (name and UTF-8 value) set for a program over the test's own environment, replacing
// those of the same name; the rest of the test's environment is passed on.
using EnvironmentVariables = std::vector<std::pair<std::string, std::string>>;

struct ProcessOutcome {
    // The program's exit code; on POSIX, 128 + the signal's number when a signal ended it, as a
    // shell reports it. -1 when it could not start.
    int exit_code = -1;
    std::string standard_output;
    std::string standard_error;
};

// A started program. The destructor ends the program if it still runs.
class ChildProcess {
public:
    // Fails the current test (ADD_FAILURE) and returns a value that is not started() when the
    // program cannot start.
    static ChildProcess start(const std::filesystem::path& program, const ProcessSetup& setup = {},
                              const EnvironmentVariables& environment = {});

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    bool started() const;

    // Streams::pipes: reads standard output until what was read holds `text` or the output ends;
    // returns everything read so far.
    std::string read_output_until(std::string_view text);
    // Streams::pipes: writes to standard input, or ends it.
    void write_input(std::string_view bytes);
    void close_input();

    // Ends standard input, waits for the end of the program and returns its exit code and what
    // it wrote (empty texts for Streams::inherited).
    ProcessOutcome finish();
    // Waits for the end of the program and returns its exit code.
    int wait();
    // Waits at most `limit` for the end of the program: false when it still runs then. Its exit
    // code is left for wait() or finish().
    bool ends_within(std::chrono::milliseconds limit);
    // Ends the program at once and waits for it.
    void stop();

private:
    ChildProcess() = default;
    // Up to `buffer.size()` bytes of standard output; 0 at its end.
    std::size_t read_output(std::span<char> buffer);
    void close_pipes();

    // Process id (POSIX) or process handle (Windows); 0 when none.
    std::intptr_t process_ = 0;
    // Pipe ends of Streams::pipes: file descriptors (POSIX) or handles (Windows); -1 when none.
    std::intptr_t input_pipe_ = -1;
    std::intptr_t output_pipe_ = -1;
    Streams streams_ = Streams::inherited;
    std::filesystem::path work_folder_;
    std::string output_read_;
};

// Starts the program and finishes it (see ChildProcess::finish).
ProcessOutcome run_process(const std::filesystem::path& program, const ProcessSetup& setup,
                           const EnvironmentVariables& environment = {});

}  // namespace tarvo::test
