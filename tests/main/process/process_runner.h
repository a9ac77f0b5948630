#pragma once
// Runs the real program as a child process, the way a person or a script starts it.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/program.h"

namespace tarvo::test {

struct ProcessOutcome {
    int exit_code = -1;
    std::string standard_output;
    std::string standard_error;
};

struct ProcessSetup {
    std::vector<platform::OsString> arguments;
    // Standard input comes from a file holding these bytes, so it is never a console.
    std::string input;
    // The child's temporary folder (TMPDIR; TMP and TEMP on Windows).
    std::filesystem::path temporary_folder;
    // Where the input and output files are kept.
    std::filesystem::path work_folder;
};

ProcessOutcome run_process(const std::filesystem::path& program, const ProcessSetup& setup);

// An argument that is not valid Unicode on this platform (a lone byte 0xFF; a lone surrogate on
// Windows).
platform::OsString not_unicode_argument();

}  // namespace tarvo::test
