// A real repair run is ended at every file change it makes in the game folder, one run per
// change. After each crash the tool runs again in recover-only mode: every file of the client,
// both history files included, must then be exactly as before the patch, or exactly as after it
// when the crashed run had already saved its "completed" journal. A last repair run must then
// bring the client to the patched state.
#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <ostream>
#include <string_view>
#include <thread>
#include <vector>
#include <string>

#include "patch_run_fixture.h"

namespace tarvo::crash {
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

// What the interruption points of one scenario came to.
struct Tally {
    std::atomic<long> tried{0};
    std::atomic<long> recovered{0};
    std::atomic<long> recovered_after{0};
    std::atomic<long> temporary_files{0};
};

// Two clients are crashed and recovered side by side, one per core of a small machine.
constexpr std::size_t kWorkers = 2;

class CrashRecovery : public PatchRunTest, public ::testing::WithParamInterface<Scenario> {
protected:
    void SetUp() override { prepare(GetParam().kind); }

    bool is_interruption_point(const FileCall& call) const {
        if (!call.changes_files()) return false;
        return std::string_view(GetParam().action) != "torn" || call.kind == "write";
    }

    // Crashes a fresh client at `call`, recovers and repairs it; true when every check held.
    bool interrupt_and_recover(const std::string& client, const FileCall& call, Tally& tally) {
        const std::string where = "crash at call " + std::to_string(call.number) + " (" + call.kind + " " + call.path + ")";
        const fs::path game = fresh_client(client);
        const ToolRun crashed = run_tool(game, {"--yes"}, {{call.number, GetParam().action}});
        EXPECT_TRUE(crashed.outcome.killed) << where << " was never reached\n" << crashed.outcome.output;
        if (!crashed.outcome.killed) return false;
        const bool completed = journal_status(game) == "completed";

        const ToolRun recovery = run_tool(game, {"--recover-only"});
        EXPECT_TRUE(recovery.succeeded()) << "recovery after " << where << " failed\n" << recovery.outcome.output;
        if (!recovery.succeeded()) return false;
        long temporary_files = 0;
        const Snapshot recovered = snapshot(game, &temporary_files);
        tally.temporary_files += temporary_files;
        const Snapshot& expected = completed ? after() : before();
        EXPECT_EQ(recovered, expected) << where << (completed ? ": not the state after the patch"
                                                               : ": not the state before the patch");
        if (recovered != expected) return false;
        if (completed) ++tally.recovered_after;

        const ToolRun repair = run_tool(game, {"--yes"});
        EXPECT_TRUE(repair.succeeded()) << "repair after " << where << " failed\n" << repair.outcome.output;
        const bool repaired = snapshot(game) == after();
        EXPECT_TRUE(repaired) << "repair after " << where << " did not reach the state after the patch";
        return repair.succeeded() && repaired;
    }

    void run_worker(std::size_t worker, const std::vector<FileCall>& points, Tally& tally) {
        const std::string client = "game" + std::to_string(worker);
        for (std::size_t i = worker; i < points.size(); i += kWorkers) {
            ++tally.tried;
            if (interrupt_and_recover(client, points[i], tally)) ++tally.recovered;
        }
    }
};

TEST_P(CrashRecovery, EveryInterruptionRecoversToTheStateBeforeOrAfterThePatch) {
    std::vector<FileCall> points;
    for (const FileCall& call : clean_calls())
        if (is_interruption_point(call)) points.push_back(call);
    ASSERT_FALSE(points.empty());

    Tally tally;
    std::vector<std::thread> workers;
    for (std::size_t worker = 0; worker < kWorkers; ++worker)
        workers.emplace_back([&, worker] { run_worker(worker, points, tally); });
    for (std::thread& worker : workers) worker.join();

    std::cout << "[crash] " << GetParam().label << ": " << tally.tried << " interruption points tried, "
              << tally.recovered << " recovered (" << tally.recovered - tally.recovered_after
              << " to the state before the patch, " << tally.recovered_after << " already complete); "
              << tally.temporary_files << " temporary files left beside their targets" << std::endl;
    RecordProperty("interruption_points", static_cast<int>(tally.tried));
    RecordProperty("recovered", static_cast<int>(tally.recovered));
}

INSTANTIATE_TEST_SUITE_P(Patches, CrashRecovery,
                         ::testing::Values(Scenario{"loose_files", PatchKind::loose_files, "crash"},
                                           Scenario{"grf_merging", PatchKind::grf_merging, "crash"},
                                           Scenario{"loose_files_torn_writes", PatchKind::loose_files, "torn"},
                                           Scenario{"grf_merging_torn_writes", PatchKind::grf_merging, "torn"}),
                         [](const ::testing::TestParamInfo<Scenario>& param_info) { return param_info.param.label; });

}  // namespace
}  // namespace tarvo::crash
