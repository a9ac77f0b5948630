// A disk that stores other bytes than it was given, made on purpose in real repair runs: one run
// for each data write (and each kernel copy) the run makes in the game folder and its working
// folder, with the first byte that call puts in the file inverted. Whatever the damaged write was,
// the run may end with exit code 0 only when every file of the client (each entry of the merged
// archive and both history files included) is exactly the patched state and its journal reads as
// "completed"; a run that fails must leave the client exactly as it was before the patch it
// failed on, its journal readable and not waiting for a recovery.
//
// The suite tries every fifth write (sweep_sample.h); the full sweep is one command:
//   ctest --preset linux -C Sweep -R write_corruption_test_full_sweep   (or: bash scripts/crash-sweep linux)
// Writes of the event log are left out: a damaged log line changes no file of the client.
#include <gtest/gtest.h>

#include <iostream>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "patch_run_fixture.h"
#include "sweep_sample.h"

namespace tarvo::test {
namespace {

namespace fs = std::filesystem;

struct Scenario {
    const char* label;
    PatchKind kind;
};

void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.label; }

bool puts_data_in_a_file(const FileCall& call) {
    return (call.kind == "write" || call.kind == "copy") && !call.path.starts_with(".tarvo-repair/logs/");
}

std::string describe(const FileCall& call) {
    return "damaged " + call.kind + " at call " + std::to_string(call.number) + " (" + call.path + ")";
}

// The journal's status, or "unreadable" when "active.json" is no journal any more.
std::string readable_journal_status(const fs::path& game) {
    try {
        return journal_status(game);
    } catch (const std::exception&) {
        return "unreadable";
    }
}

// The failure a run reported, the line after the closing report's heading.
std::string reported_failure(const ToolRun& run) {
    const std::string heading = "Nao foi possivel concluir:\n";
    const std::string& text = run.outcome.standard_error;
    const auto start = text.find(heading);
    if (start == std::string::npos) return "(no failure reported)";
    const auto begin = start + heading.size();
    return text.substr(begin, text.find('\n', begin) - begin);
}

class WriteCorruption : public PatchRunTest, public ::testing::WithParamInterface<Scenario> {
protected:
    void SetUp() override { prepare(GetParam().kind); }

    std::vector<FileCall> sampled_writes() const {
        std::vector<FileCall> writes;
        for (const FileCall& call : clean_calls())
            if (puts_data_in_a_file(call)) writes.push_back(call);
        return sample_.of(writes);
    }

    // A failed run is whole when the client is as before one of the patches of the run (the ones
    // before it stay applied) and nothing waits for a recovery.
    bool is_whole(const Snapshot& left, const std::string& status) const {
        if (status != "none" && status != "rolled_back" && status != "completed") return false;
        if (left == before()) return true;
        for (std::size_t i = 0; i + 1 < patched().size(); ++i)
            if (left == patched()[i]) return true;
        return false;
    }

    // Runs the repair with `point` damaged; true when the run kept the invariant.
    bool check(const std::string& client, const FileCall& point) {
        const fs::path game = fresh_client(client);
        const ToolRun run = run_tool(game, {"--yes"}, {{point.number, "corrupt"}});
        const Snapshot left = snapshot(game);
        const std::string status = readable_journal_status(game);
        const std::lock_guard lock(mutex_);
        if (run.succeeded()) {
            const bool correct = left == after() && status == "completed";
            if (correct) ++succeeded_correct_;
            EXPECT_TRUE(correct) << describe(point) << ": exit 0 with "
                                 << (left == after() ? "the journal " + status : std::string("a client not patched"));
            return correct;
        }
        const bool whole = is_whole(left, status);
        if (whole) ++failed_whole_;
        EXPECT_TRUE(whole) << describe(point) << ": failed (exit " << run.outcome.exit_code << ", journal " << status
                           << ") and left the client neither before nor after a patch: " << reported_failure(run);
        return whole;
    }

    void report(std::size_t tried, long held) {
        std::cout << "[write corruption] " << GetParam().label << ": " << tried << " writes tried ("
                  << sample_.describe() << "), " << failed_whole_ << " failed and whole, " << succeeded_correct_
                  << " succeeded correct, " << static_cast<long>(tried) - held << " violations" << std::endl;
        RecordProperty("writes_tried", static_cast<int>(tried));
        RecordProperty("failed_whole", static_cast<int>(failed_whole_));
        RecordProperty("succeeded_correct", static_cast<int>(succeeded_correct_));
    }

    const SweepSample sample_ = SweepSample::from_environment();
    std::mutex mutex_;
    long failed_whole_ = 0;
    long succeeded_correct_ = 0;
};

TEST_P(WriteCorruption, NoDamagedWriteEndsInSuccessOrInAClientOutOfStep) {
    const std::vector<FileCall> points = sampled_writes();
    ASSERT_FALSE(points.empty());
    const long held = check_in_parallel(
        points, [&](const std::string& client, const FileCall& point) { return check(client, point); });
    report(points.size(), held);
}

INSTANTIATE_TEST_SUITE_P(Patches, WriteCorruption,
                         ::testing::Values(Scenario{"loose_files", PatchKind::loose_files},
                                           Scenario{"grf_merging", PatchKind::grf_merging},
                                           Scenario{"two_patches", PatchKind::loose_files_then_grf_merging}),
                         [](const ::testing::TestParamInfo<Scenario>& param_info) { return param_info.param.label; });

}  // namespace
}  // namespace tarvo::test
