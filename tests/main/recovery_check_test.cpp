#include "recovery_check.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/client_folder.h"

namespace tarvo::test {
namespace {

const std::string kRecoveryRequired =
    "RECOVERY_REQUIRED: execute novamente sem --diagnose para recuperar antes de atualizar";

struct JournalCase {
    std::string name;
    std::optional<std::string> active;  // the content of "active.json"; none: no such file
    std::string outcome;                // "" when the run may go on
};

TEST(RefusePendingRecovery, LooksAtTheJournalWithinItsSizeLimit) {
    const std::string applying = R"({"status":"applying"})";
    // Blanks after the object keep it a journal of the given status, at any size.
    const std::string at_limit = applying + std::string(0xFFFFFF - applying.size(), ' ');
    const std::vector<JournalCase> cases = {
        {"no journal", std::nullopt, ""},
        {"applying", applying, kRecoveryRequired},
        {"completed", R"({"status":"completed"})", ""},
        {"applying at the size limit", at_limit, kRecoveryRequired},
        {"one byte above the size limit", at_limit + " ", "JOURNAL_TOO_LARGE"},
    };
    for (const JournalCase& c : cases) {
        SCOPED_TRACE(c.name);
        ClientFolder game;
        if (c.active) game.write(".tarvo-repair/active.json", *c.active);
        const Status status = refuse_pending_recovery(game.path(".tarvo-repair"));
        EXPECT_EQ(status.has_value() ? "" : full_text(status.error()), c.outcome);
    }
}

}  // namespace
}  // namespace tarvo::test
