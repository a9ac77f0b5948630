// Every file change of a real repair run is made to fail once, in turn with each system error the
// platform's fault layer offers (on Linux EIO, ENOSPC and EACCES; on Windows a full disk, access
// denied and a sharing violation). Whatever call it hits, the run must either pass over the
// failure and bring the client to the state after the patch, or end as a failed run that names the
// system error and leaves the client whole: exactly as before the patch, or exactly as after it.
// It never reports success with other content. The next repair run must then bring the client to
// the state after the patch. A suite with a time budget tries a sample (sweep_sample.h).
#include <gtest/gtest.h>

#include <iostream>
#include <ostream>
#include <string>
#include <vector>

#include "fault_layer.h"
#include "patch_run_fixture.h"
#include "sweep_sample.h"

namespace tarvo::test {
namespace {

namespace fs = std::filesystem;

struct SweepCase {
    const char* label;
    PatchKind kind;
};

void PrintTo(const SweepCase& sweep_case, std::ostream* out) { *out << sweep_case.label; }

// One call of the clean run and what is done to it.
struct Spoiled {
    FileCall call;
    std::string action;
    int os_code = 0;  // the system error the failure must name

    std::string describe() const {
        return action + " at call " + std::to_string(call.number) + " (" + call.kind + " " + call.path + ")";
    }
};

class FaultSweep : public PatchRunTest, public ::testing::WithParamInterface<SweepCase> {
protected:
    void SetUp() override { prepare(GetParam().kind); }

    // Every change of the clean run with every failure kind, the kinds rotated from one change to
    // the next so that a sample with any stride meets all of them.
    std::vector<Spoiled> failing_changes() const {
        const auto kinds = failure_kinds();
        std::vector<Spoiled> spoiled;
        std::size_t change = 0;
        for (const FileCall& call : clean_calls()) {
            if (!call.changes_files()) continue;
            for (std::size_t k = 0; k < kinds.size(); ++k) {
                const FailureKind& kind = kinds[(change + k) % kinds.size()];
                spoiled.push_back({call, kind.action, kind.os_code});
            }
            ++change;
        }
        return spoiled;
    }

    // The run with the one fault, then a repair run; true when both left what they must.
    bool holds(const std::string& client, const Spoiled& spoiled) {
        const fs::path game = fresh_client(client);
        const ToolRun run = run_tool(game, apply_mode(), {{spoiled.call.number, spoiled.action}});
        const Snapshot left = snapshot(game);
        bool held = true;
        if (run.succeeded()) {
            held = left == after();
            EXPECT_TRUE(held) << spoiled.describe() << ": the run reported success without the patched content";
        } else {
            const bool failed_as_told =
                run.outcome.exit_code == 1 &&
                run.output().find("\nNao foi possivel concluir:\n") != std::string::npos &&
                run.output().find("(os error " + std::to_string(spoiled.os_code) + ")") != std::string::npos;
            EXPECT_TRUE(failed_as_told) << spoiled.describe() << ": not a failed run naming the error\n"
                                        << run.output();
            const bool whole = left == before() || (journal_status(game) == "completed" && left == after());
            EXPECT_TRUE(whole) << spoiled.describe() << ": the client is neither as before nor as after the patch ("
                               << journal_status(game) << " journal)\n"
                               << run.output();
            held = failed_as_told && whole;
        }
        const ToolRun repair = run_tool(game, apply_mode());
        const bool repaired = repair.succeeded() && snapshot(game) == after();
        EXPECT_TRUE(repaired) << "repair after " << spoiled.describe() << " did not reach the state after the patch\n"
                              << repair.output() << "\nafter the run with the fault:\n"
                              << run.output();
        return held && repaired;
    }

    // Tries the sample of `all` (check_in_parallel) and reports the figures.
    void sweep(const std::string& what, const std::vector<Spoiled>& all) {
        ASSERT_FALSE(all.empty());
        const std::vector<Spoiled> tried = sample_.of(all);
        const long passed = check_in_parallel(
            tried, [&](const std::string& client, const Spoiled& spoiled) { return holds(client, spoiled); });
        std::cout << "[fault] " << GetParam().label << " " << what << ": " << all.size() << " faults, " << tried.size()
                  << " tried (" << sample_.describe() << "), " << passed << " held" << std::endl;
    }

    const SweepSample sample_ = SweepSample::from_environment();
};

TEST_P(FaultSweep, EveryFailingFileChangeEndsTheRunWithTheClientWhole) { sweep("failing changes", failing_changes()); }

INSTANTIATE_TEST_SUITE_P(Patches, FaultSweep,
                         ::testing::Values(SweepCase{"loose_files", PatchKind::loose_files},
                                           SweepCase{"grf_merging", PatchKind::grf_merging},
                                           SweepCase{"client_program", PatchKind::client_program},
                                           SweepCase{"client_repair", PatchKind::client_repair}),
                         [](const ::testing::TestParamInfo<SweepCase>& param_info) { return param_info.param.label; });

}  // namespace
}  // namespace tarvo::test
