// A real repair run is ended at every file change it makes in the game folder, one run per
// change, by the fault seam of the program's test build (its file layer's gates; under Wine for
// Windows). After each crash the tool runs again in recover-only mode: every file of the client,
// both history files included, must then be exactly as before the patch, or exactly as after it
// when the crashed run had already saved its "completed" journal. A last repair run must then
// bring the client to the patched state. The recovery itself is ended at every change it makes,
// too, and the next recovery must finish it. A suite with a time budget tries a sample of the
// points (sweep_sample.h).
#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "patch_run_fixture.h"
#include "sweep_sample.h"

namespace tarvo::test {
namespace {

namespace fs = std::filesystem;

struct Scenario {
    const char* label;
    PatchKind kind;
    // "crash" ends the run before the change; "torn" ends it halfway through a write, so only
    // writes are tried.
    const char* action;
};

void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.label; }

std::string describe(const FileCall& call) {
    return "crash at call " + std::to_string(call.number) + " (" + call.kind + " " + call.path + ")";
}

class CrashRecovery : public PatchRunTest, public ::testing::WithParamInterface<Scenario> {
protected:
    void SetUp() override { prepare(GetParam().kind); }

    // The run's interruption points, and the sample of them this test run tries.
    std::vector<FileCall> interruption_points(const std::vector<FileCall>& calls) {
        std::vector<FileCall> points;
        for (const FileCall& call : calls)
            if (call.changes_files() && (std::string_view(GetParam().action) != "torn" || call.kind == "write"))
                points.push_back(call);
        all_points_ = points.size();
        return sample_.of(points);
    }

    // Runs the program on `game` and ends it at `point`; true when it got there.
    bool crash(const fs::path& game, const std::vector<std::string>& mode, const FileCall& point) {
        const ToolRun crashed = run_tool(game, mode, {{point.number, GetParam().action}});
        EXPECT_TRUE(crashed.crashed()) << describe(point) << " was never reached\n" << crashed.output();
        return crashed.crashed();
    }

    // A recover-only run on `game` that must leave exactly `expected`.
    bool recover(const fs::path& game, const Snapshot& expected, const std::string& where) {
        const ToolRun recovery = run_tool(game, {"--recover-only"});
        EXPECT_TRUE(recovery.succeeded()) << "recovery after " << where << " failed\n" << recovery.output();
        if (!recovery.succeeded()) return false;
        long temporary_files = 0;
        const Snapshot recovered = snapshot(game, &temporary_files);
        temporary_files_ += temporary_files;
        EXPECT_EQ(recovered, expected) << where
                                       << (&expected == &after() ? ": not the state after the patch"
                                                                 : ": not the state before the patch");
        return recovered == expected;
    }

    // A client whose repair run ended while it published its last op: the last history file of
    // a patch, the archive of a client repair; the last rename of a file outside the working
    // folder either way.
    fs::path client_interrupted_in_commit(const std::string& client) {
        const fs::path game = fresh_client(client);
        std::optional<long> last_publication;
        for (const FileCall& call : clean_calls())
            if (call.kind == "rename" && !call.path.starts_with(".tarvo-repair")) last_publication = call.number;
        if (last_publication) run_tool(game, apply_mode(), {{*last_publication, "crash"}});
        EXPECT_EQ(journal_status(game), "applying");
        return game;
    }

    void report(const std::string& what, std::size_t tried, long recovered, const std::string& detail) {
        std::cout << "[crash] " << GetParam().label << what << ": " << all_points_ << " interruption points, " << tried
                  << " tried (" << sample_.describe() << "), " << recovered << " recovered" << detail << "; "
                  << temporary_files_ << " temporary files left beside their targets" << std::endl;
        RecordProperty("interruption_points", static_cast<int>(all_points_));
        RecordProperty("tried", static_cast<int>(tried));
        RecordProperty("recovered", static_cast<int>(recovered));
    }

    std::atomic<long> temporary_files_{0};
    const SweepSample sample_ = SweepSample::from_environment();
    std::size_t all_points_ = 0;
};

TEST_P(CrashRecovery, EveryInterruptionRecoversToTheStateBeforeOrAfterThePatch) {
    const std::vector<FileCall> points = interruption_points(clean_calls());
    ASSERT_FALSE(points.empty());
    std::atomic<long> complete{0};
    const long recovered = check_in_parallel(points, [&](const std::string& client, const FileCall& point) {
        const fs::path game = fresh_client(client);
        if (!crash(game, apply_mode(), point)) return false;
        const bool completed = journal_status(game) == "completed";
        if (!recover(game, completed ? after() : before(), describe(point))) return false;
        if (completed) ++complete;
        // The tool carries on from whatever the crash left.
        const ToolRun repair = run_tool(game, apply_mode());
        EXPECT_TRUE(repair.succeeded()) << "repair after " << describe(point) << " failed\n" << repair.output();
        const bool repaired = snapshot(game) == after();
        EXPECT_TRUE(repaired) << "repair after " << describe(point) << " did not reach the state after the patch";
        return repair.succeeded() && repaired;
    });
    report("", points.size(), recovered,
           " (" + std::to_string(recovered - complete) + " to the state before the patch, " + std::to_string(complete) +
               " already complete)");
}

// A recovery that stops midway is finished by the next one: every file it already restored is
// skipped and the rest restored.
TEST_P(CrashRecovery, EveryInterruptionOfARecoveryIsFinishedByTheNextOne) {
    const fs::path probe = client_interrupted_in_commit("probe");
    const ToolRun recovery = run_tool(probe, {"--recover-only"});
    ASSERT_TRUE(recovery.succeeded()) << recovery.output();
    ASSERT_EQ(snapshot(probe), before());
    const std::vector<FileCall> points = interruption_points(recovery.calls);
    ASSERT_FALSE(points.empty());

    const long recovered = check_in_parallel(points, [&](const std::string& client, const FileCall& point) {
        const fs::path game = client_interrupted_in_commit(client);
        return crash(game, {"--recover-only"}, point) && recover(game, before(), "recovery " + describe(point));
    });
    report(" recovery", points.size(), recovered, "");
}

INSTANTIATE_TEST_SUITE_P(Patches, CrashRecovery,
                         ::testing::Values(Scenario{"loose_files", PatchKind::loose_files, "crash"},
                                           Scenario{"grf_merging", PatchKind::grf_merging, "crash"},
                                           Scenario{"client_program", PatchKind::client_program, "crash"},
                                           Scenario{"loose_files_torn_writes", PatchKind::loose_files, "torn"},
                                           Scenario{"grf_merging_torn_writes", PatchKind::grf_merging, "torn"},
                                           Scenario{"client_repair", PatchKind::client_repair, "crash"}),
                         [](const ::testing::TestParamInfo<Scenario>& param_info) { return param_info.param.label; });

}  // namespace
}  // namespace tarvo::test
