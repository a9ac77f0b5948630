#include "run_options.h"

#include <functional>

#include <gtest/gtest.h>

#include "platform/text.h"
#include "support/processes/child_process.h"

namespace tarvo::test {
namespace {

using platform::OsString;

OsString os(std::string_view text) { return platform::path_from_text(text).native(); }

std::vector<OsString> arguments(std::initializer_list<std::string_view> texts) {
    std::vector<OsString> list;
    for (std::string_view text : texts) list.push_back(os(text));
    return list;
}

struct OptionCase {
    std::vector<OsString> arguments;
    RunOptions expected;
};

// The options of an empty command line, changed as `change` says.
RunOptions options_with(const std::function<void(RunOptions&)>& change) {
    RunOptions options;
    change(options);
    return options;
}

TEST(RunOptions, AcceptedCommandLines) {
    const OsString not_text = test::not_unicode_argument();
    const std::vector<OptionCase> cases = {
        {{}, {}},
        {arguments({"--diagnose", "--yes", "--no-pause"}), options_with([](RunOptions& o) {
             o.diagnose = true;
             o.yes = true;
             o.no_pause = true;
         })},
        {arguments({"--recover-only", "--recover-only"}), options_with([](RunOptions& o) { o.recover_only = true; })},
        {arguments({"--diagnose", "--verify"}), options_with([](RunOptions& o) {
             o.diagnose = true;
             o.verify = true;
         })},
        {arguments({"--verify", "--yes"}), options_with([](RunOptions& o) {
             o.verify = true;
             o.yes = true;
         })},
        {arguments({"--help"}), options_with([](RunOptions& o) { o.help = true; })},
        {arguments({"-h", "--diagnose"}), options_with([](RunOptions& o) {
             o.help = true;
             o.diagnose = true;
         })},
        {arguments({"C:\\Jogos\\Tarvo"}), options_with([](RunOptions& o) { o.game_dir = os("C:\\Jogos\\Tarvo"); })},
        {arguments({""}), options_with([](RunOptions& o) { o.game_dir = os(""); })},
        {arguments({"--game-dir", "A", "--game-dir", "B"}), options_with([](RunOptions& o) { o.game_dir = os("B"); })},
        {arguments({"B", "--game-dir", "A"}), options_with([](RunOptions& o) { o.game_dir = os("A"); })},
        {arguments({"--game-dir", "-pasta"}), options_with([](RunOptions& o) { o.game_dir = os("-pasta"); })},
        {arguments({"--history", "Autopatch Tarvo.dat", "--history", "TARVO RPG.dat"}),
         options_with([](RunOptions& o) { o.history = "TARVO RPG.dat"; })},
        {arguments({"--history", "--yes"}), options_with([](RunOptions& o) { o.history = "--yes"; })},
        {{os("--game-dir"), not_text}, options_with([&](RunOptions& o) { o.game_dir = not_text; })},
        // An argument that is not text is never an option, even when it begins with "-".
        {{os("--yes"), os("-") + not_text}, options_with([&](RunOptions& o) {
             o.yes = true;
             o.game_dir = os("-") + not_text;
         })},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        const OptionCase& c = cases[i];
        const Result<RunOptions> options = parse_run_options(c.arguments);
        ASSERT_TRUE(options.has_value()) << full_text(options.error());
        EXPECT_EQ(options->game_dir, c.expected.game_dir);
        EXPECT_EQ(options->history, c.expected.history);
        EXPECT_EQ(options->diagnose, c.expected.diagnose);
        EXPECT_EQ(options->recover_only, c.expected.recover_only);
        EXPECT_EQ(options->yes, c.expected.yes);
        EXPECT_EQ(options->verify, c.expected.verify);
        EXPECT_EQ(options->no_pause, c.expected.no_pause);
        EXPECT_EQ(options->help, c.expected.help);
    }
}

struct RejectedCase {
    std::vector<OsString> arguments;
    std::string failure;
};

TEST(RunOptions, RejectedCommandLines) {
    const std::vector<RejectedCase> cases = {
        {arguments({"--game-dir"}), "ARG_GAME_DIR"},
        {arguments({"--yes", "--history"}), "ARG_HISTORY"},
        {{os("--history"), test::not_unicode_argument()}, "ARG_HISTORY_UTF8"},
        {arguments({"--game-dir", "A", "B"}), "ARG_EXTRA"},
        {arguments({"A", "B"}), "ARG_EXTRA"},
        {arguments({"A", ""}), "ARG_EXTRA"},
        {arguments({"--diagnose", "--recover-only"}), "ARG_CONFLICT"},
        {arguments({"--help", "--diagnose", "--recover-only"}), "ARG_CONFLICT"},
        {arguments({"--verify", "--recover-only"}), "ARG_CONFLICT"},
        {arguments({"--VERIFY"}), "ARG_UNKNOWN: --VERIFY"},
        {arguments({"-"}), "ARG_UNKNOWN: -"},
        {arguments({"--YES"}), "ARG_UNKNOWN: --YES"},
        {arguments({"--yes=1"}), "ARG_UNKNOWN: --yes=1"},
        {arguments({"--game-dir=C:\\Jogos"}), "ARG_UNKNOWN: --game-dir=C:\\Jogos"},
        {arguments({"-hy"}), "ARG_UNKNOWN: -hy"},
        {arguments({"--help", "--ajuda"}), "ARG_UNKNOWN: --ajuda"},
        // The first failure stops the reading.
        {arguments({"--x", "--diagnose", "--recover-only"}), "ARG_UNKNOWN: --x"},
        {arguments({"A", "B", "--x"}), "ARG_EXTRA"},
    };
    for (const RejectedCase& c : cases) {
        const Result<RunOptions> options = parse_run_options(c.arguments);
        ASSERT_FALSE(options.has_value()) << c.failure;
        EXPECT_EQ(full_text(options.error()), c.failure);
    }
}

}  // namespace
}  // namespace tarvo::test
