#pragma once
// The parsed command line of one run.

#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "failures/failure.h"
#include "platform/program.h"

namespace tarvo {

struct RunOptions {
    std::optional<std::filesystem::path> game_dir;  // raw OS path, as typed
    std::optional<std::string> history;             // valid UTF-8
    bool diagnose = false;
    bool recover_only = false;
    bool yes = false;
    // After the repair (or, with `diagnose`, instead of any change), the whole client is checked
    // against the staff's manifest.
    bool verify = false;
    bool no_pause = false;
    bool help = false;
};

// Reads the arguments after the program name, left to right; the first failure stops the reading.
Result<RunOptions> parse_run_options(std::span<const platform::OsString> arguments);

}  // namespace tarvo
