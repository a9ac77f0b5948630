#pragma once
// Whole runs of the program against a client folder with one pending patch, served by the
// loopback HTTPS test server, with a fault layer under the program (fault_layer.h; the test build's
// gates unless the test chooses another): every run records the numbered file calls it made below
// the game folder, and may be told to crash or fail at chosen numbers (see fault_plan.h).

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "crash/fault_layer.h"
#include "support/archives/scratch_folder.h"
#include "support/https/test_server.h"
#include "support/processes/child_process.h"

namespace tarvo::test {

// Every file of the client outside the tool's working folder, by relative path with "/".
using Snapshot = std::map<std::string, std::string>;

// Loose files (a new, a replaced and a removed file), the same as entries merged into main.grf,
// a new build of the client program "kelmon.exe", which the run holds open while it works, or the
// loose files and then the merged entries as two patches of one run. Or no patch but a repair of
// the whole client with "--verify": a loose file damaged and one missing, an entry of main.grf
// damaged and one missing, all put back in one transaction from the staff's manifest and objects
// of the clean client.
enum class PatchKind { loose_files, grf_merging, client_program, loose_files_then_grf_merging, client_repair };

// One numbered file call of a run: its number, kind ("create", "write", "sync", "truncate",
// "copy", "rename", "unlink", "mkdir", "rmdir", "attributes" (the gates only), "allocate" and
// "link" (the preloaded library only), or "read" for an opening for reading) and path relative to
// the game folder.
struct FileCall {
    long number = 0;
    std::string kind;
    std::string path;

    bool changes_files() const { return kind != "read"; }
};

// What the fault layer does at one numbered call: "crash", "torn", "corrupt", or one of the
// system errors of failure_kinds().
struct FileFault {
    long number = 0;
    std::string action;
};

struct ToolRun {
    tarvo::test::ProcessOutcome outcome;
    std::vector<FileCall> calls;
    std::string log_path;  // the event log the run named on its console, empty when none

    bool succeeded() const { return outcome.exit_code == 0; }
    // Ended by the fault layer at a crash point.
    bool crashed() const;
    // Standard output, then standard error: what a failure message shows of the run.
    std::string output() const { return outcome.standard_output + outcome.standard_error; }
    // The event names ("stage") of the run's log, in order.
    std::vector<std::string> event_names() const;
};

// The client before the patch: kelmon.exe, DATA.INI listing main.grf, both launcher histories at
// index 1, data/replace.txt, data/remove.txt and main.grf with three entries. The patch is index 2
// ("crash-patch.thor"); a second patch in the same run is index 3.
class PatchRunTest : public ::testing::Test {
protected:
    // The fault layer of the runs from here on.
    void use_fault_layer(FaultLayer layer) { layer_ = std::move(layer); }

    // Serves the patch list and the patches of the given kind, builds the client and applies the
    // patches once without faults, which gives the state after each patch and the calls of an
    // uninterrupted run. Skips the test when the loopback server is not running.
    void prepare(PatchKind kind);

    // The options of a run that applies the scenario's change: "--yes", with "--verify" for a
    // client repair.
    std::vector<std::string> apply_mode() const;

    // A fresh copy of the client before the patch in the scratch folder under `name`, replacing
    // the previous one of that name.
    std::filesystem::path fresh_client(const std::string& name = "game");

    // One run of the program on `game` with the given mode options (after "--game-dir {game}
    // --no-pause"), the fault layer doing `faults`. Runs on different game folders may overlap.
    ToolRun run_tool(const std::filesystem::path& game, const std::vector<std::string>& mode,
                     const std::vector<FileFault>& faults = {});

    const Snapshot& before() const { return before_; }
    const Snapshot& after() const { return patched_.back(); }
    // The client after each patch of the run, in order; the last one is after().
    const std::vector<Snapshot>& patched() const { return patched_; }
    const std::vector<FileCall>& clean_calls() const { return clean_calls_; }

    grf::test::ScratchFolder scratch_;

private:
    void prepare_patches(const HttpsTestServer& server, PatchKind kind);
    void prepare_client_repair(const HttpsTestServer& server);

    FaultLayer layer_ = file_gate_layer();
    PatchKind kind_ = PatchKind::loose_files;
    std::string base_url_;
    Snapshot before_;
    std::vector<Snapshot> patched_;
    std::vector<FileCall> clean_calls_;
};

// Every file of the client outside the working folder; temporary files that a crash left beside
// their targets (".tmp" and six letters or digits) are only counted in `temporary_files`.
Snapshot snapshot(const std::filesystem::path& game, long* temporary_files = nullptr);
// The "status" member of the working folder's "active.json", or "none" when there is none.
std::string journal_status(const std::filesystem::path& game);

// Runs `check(client, point)` on every point, two at a time (one per core of a small machine),
// each worker on a client folder of its own ("game0", "game1"); returns how many checks held.
template <typename Point, typename Check>
long check_in_parallel(const std::vector<Point>& points, const Check& check) {
    constexpr std::size_t kWorkers = 2;
    std::atomic<long> held{0};
    std::vector<std::thread> workers;
    for (std::size_t worker = 0; worker < kWorkers; ++worker) {
        workers.emplace_back([&, worker] {
            const std::string client = "game" + std::to_string(worker);
            for (std::size_t i = worker; i < points.size(); i += kWorkers)
                if (check(client, points[i])) ++held;
        });
    }
    for (std::thread& worker : workers) worker.join();
    return held;
}

}  // namespace tarvo::test
