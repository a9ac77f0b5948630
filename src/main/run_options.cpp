#include "run_options.h"

#include "platform/text.h"

namespace tarvo {
namespace {

// The argument as text, or nothing when it is not valid Unicode (such an argument is never an
// option).
std::optional<std::string> argument_text(const platform::OsString& argument) {
    return platform::path_to_exact_text(std::filesystem::path(argument));
}

}  // namespace

Result<RunOptions> parse_run_options(std::span<const platform::OsString> arguments) {
    RunOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::optional<std::string> text = argument_text(arguments[i]);
        const bool has_next = i + 1 < arguments.size();
        if (text == "--game-dir") {
            if (!has_next) return failed(fail<FailureCode::ArgGameDir>());
            options.game_dir = std::filesystem::path(arguments[++i]);
        } else if (text == "--history") {
            if (!has_next) return failed(fail<FailureCode::ArgHistory>());
            std::optional<std::string> value = argument_text(arguments[++i]);
            if (!value) return failed(fail<FailureCode::ArgHistoryUtf8>());
            options.history = std::move(value);
        } else if (text == "--diagnose") {
            options.diagnose = true;
        } else if (text == "--recover-only") {
            options.recover_only = true;
        } else if (text == "--verify") {
            options.verify = true;
        } else if (text == "--yes") {
            options.yes = true;
        } else if (text == "--no-pause") {
            options.no_pause = true;
        } else if (text == "--help" || text == "-h") {
            options.help = true;
        } else if (text && text->starts_with('-')) {
            return failed(fail<FailureCode::ArgUnknown>(*text));
        } else {
            if (options.game_dir) return failed(fail<FailureCode::ArgExtra>());
            options.game_dir = std::filesystem::path(arguments[i]);
        }
    }
    if (options.diagnose && options.recover_only) return failed(fail<FailureCode::ArgConflict>());
    // Recover-only applies nothing new, and checking the client is more than that.
    if (options.verify && options.recover_only) return failed(fail<FailureCode::ArgConflict>());
    return options;
}

}  // namespace tarvo
