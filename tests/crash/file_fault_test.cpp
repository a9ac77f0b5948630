// Failures that only a misbehaving disk produces, made on purpose in a real run: a file
// that reads back other bytes than were written, a write that finds the disk full, a rename or
// deletion that fails with an I/O error. Each case names the calls to spoil by what they do, one
// after the other in the run; the run must end with the failure the user is told about, the exit
// code of a failed run, the events of what happened, and the files as far as the rollback got.
// A later recover-only run must then bring the client back to the state before the patch, and a
// repair to the state after it. The runs are those of the unmodified program, with the preloaded
// library failing the C library's calls themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "patch_run_fixture.h"

namespace tarvo::test {
namespace {

namespace fs = std::filesystem;

// A call of the run with this kind and path (a path ending in "*" matches every path that begins
// with the rest), and what to do to it ("" marks a call that only anchors another step). It is
// the first such call after the previous step's call, or, with `before_next`, the last one before
// the next step's call, which then only serves to place it.
struct CallStep {
    std::string kind;
    std::string path;
    std::string action;
    bool before_next = false;

    bool matches(const FileCall& call) const {
        if (call.kind != kind) return false;
        if (path.ends_with('*')) return call.path.starts_with(path.substr(0, path.size() - 1));
        return call.path == path;
    }
};

struct FaultCase {
    const char* label;
    PatchKind kind;
    std::vector<CallStep> steps;
    std::string failure;              // the failure as the console shows it
    std::string journal;              // status of "active.json" after the run
    std::vector<std::string> events;  // in this order, others between them
    std::vector<std::string> absent_events;
    std::map<std::string, std::optional<std::string>> files;  // content after the run, or absent
    // When set, a repair run first crashes at this call, and the spoiled run is the recover-only
    // run after it; otherwise the spoiled run is a repair of a fresh client.
    std::optional<CallStep> interrupted_at = std::nullopt;
};

// Test names show the label instead of the bytes of the case.
void PrintTo(const FaultCase& fault_case, std::ostream* out) { *out << fault_case.label; }

constexpr const char* kPatchFailure = "PATCH_APPLY: crash-patch.thor: ";
constexpr const char* kRolledBack = "PATCH_ROLLED_BACK: historico e arquivos anteriores preservados: ";
constexpr const char* kKeepBackups = "; backups preservados; nao abrir jogo: ";
constexpr const char* kIoError = "Input/output error (os error 5)";
constexpr const char* kDiskFull = "No space left on device (os error 28)";
constexpr const char* kAccessDenied = "Permission denied (os error 13)";

const std::vector<std::string> kRolledBackEvents = {"commit_failure", "rollback_start", "rollback_file",
                                                    "rollback_complete", "fatal"};
// A published file that reads back wrong is restored by the commit itself, before the rollback.
const std::vector<std::string> kPutBackEvents = {"rollback_file", "commit_failure", "rollback_start",
                                                 "rollback_complete", "fatal"};
const std::vector<std::string> kRollbackFailedEvents = {"commit_failure", "rollback_start", "fatal"};

std::vector<FaultCase> fault_cases() {
    return {
        {"published_file_reads_back_other_bytes",
         PatchKind::loose_files,
         {{"rename", "data/replace.txt", ""}, {"read", "data/replace.txt", "corrupt"}},
         std::string(kPatchFailure) + kRolledBack + "COMMIT_READBACK_MISMATCH: data/replace.txt",
         "rolled_back",
         kPutBackEvents,
         {"patch_complete"},
         {{"data/replace.txt", "old content"},
          {"data/new.txt", std::nullopt},
          {"TARVO RPG.dat", R"({"last_patch_index":1})"}}},
        {"merged_archive_reads_back_other_bytes",
         PatchKind::grf_merging,
         {{"rename", "main.grf", ""}, {"read", "main.grf", "corrupt"}},
         std::string(kPatchFailure) + kRolledBack + "COMMIT_READBACK_MISMATCH: main.grf",
         "rolled_back",
         kPutBackEvents,
         {"patch_complete"},
         {{"Autopatch Tarvo.dat", R"({"last_patch_index":1})"}}},
        // The disk stores other bytes than the commit wrote: the file published holds neither the
        // old content nor the new one, and must be put back before the rest is rolled back.
        {"published_file_written_with_other_bytes",
         PatchKind::loose_files,
         {{"create", "data/.tmp*", "", true}, {"rename", "data/replace.txt", ""}, {"copy", "data/.tmp*", "corrupt"}},
         std::string(kPatchFailure) + kRolledBack + "COMMIT_READBACK_MISMATCH: data/replace.txt",
         "rolled_back",
         kPutBackEvents,
         {"patch_complete"},
         {{"data/replace.txt", "old content"}, {"data/new.txt", std::nullopt}}},
        {"merged_archive_written_with_other_bytes",
         PatchKind::grf_merging,
         {{"create", ".tmp*", "", true}, {"rename", "main.grf", ""}, {"copy", ".tmp*", "corrupt"}},
         std::string(kPatchFailure) + kRolledBack + "COMMIT_READBACK_MISMATCH: main.grf",
         "rolled_back",
         kPutBackEvents,
         {"patch_complete"},
         {{"Autopatch Tarvo.dat", R"({"last_patch_index":1})"}}},
        {"restored_file_reads_back_other_bytes",
         PatchKind::loose_files,
         {{"rename", "TARVO RPG.dat", "eio"},
          {"rename", "data/replace.txt", ""},
          {"read", "data/replace.txt", "corrupt"}},
         std::string(kPatchFailure) + "ROLLBACK_INCOMPLETE: ROLLBACK_VERIFY: data/replace.txt" + kKeepBackups +
             "COMMIT_REPLACE: TARVO RPG.dat: COPY_REPLACE: " + kIoError,
         "applying",
         kRollbackFailedEvents,
         {"rollback_complete", "patch_complete"},
         // The history is restored first; the file that failed its check holds the restored bytes.
         {{"Autopatch Tarvo.dat", R"({"last_patch_index":1})"}, {"data/replace.txt", "old content"}}},
        {"created_file_cannot_be_removed",
         PatchKind::loose_files,
         {{"rename", "TARVO RPG.dat", "eio"}, {"unlink", "data/new.txt", "eio"}},
         std::string(kPatchFailure) + "ROLLBACK_INCOMPLETE: ROLLBACK_REMOVE_CREATED: data/new.txt: " + kIoError +
             kKeepBackups + "COMMIT_REPLACE: TARVO RPG.dat: COPY_REPLACE: " + kIoError,
         "applying",
         kRollbackFailedEvents,
         {"rollback_complete", "patch_complete"},
         {{"Autopatch Tarvo.dat", R"({"last_patch_index":1})"}, {"data/new.txt", "new file"}}},
        {"backup_cannot_be_restored_on_a_full_disk",
         PatchKind::loose_files,
         {{"rename", "TARVO RPG.dat", "eio"},
          {"copy", "data/.tmp*", "enospc", true},
          {"rename", "data/replace.txt", ""}},
         std::string(kPatchFailure) + "ROLLBACK_INCOMPLETE: ROLLBACK_RESTORE: data/replace.txt: COPY_BYTES: " +
             kDiskFull + kKeepBackups + "COMMIT_REPLACE: TARVO RPG.dat: COPY_REPLACE: " + kIoError,
         "applying",
         kRollbackFailedEvents,
         {"rollback_complete", "patch_complete"},
         {{"Autopatch Tarvo.dat", R"({"last_patch_index":1})"}, {"data/replace.txt", "new content"}}},
        {"journal_folder_cannot_be_flushed_after_the_journal_took_its_name",
         PatchKind::loose_files,
         {{"rename", ".tarvo-repair/active.json", ""}, {"sync", ".tarvo-repair", "eio"}},
         std::string(kPatchFailure) + "JOURNAL_SAVE: WRITE_REPLACE: " + kIoError,
         "applying",
         {"fatal"},
         {"commit_failure", "patch_complete"},
         {{"data/replace.txt", "old content"}, {"data/new.txt", std::nullopt}}},
        {"game_folder_cannot_be_flushed_after_the_client_program_took_its_name",
         PatchKind::client_program,
         {{"rename", "kelmon.exe", ""}, {"sync", ".", "eacces"}},
         std::string(kPatchFailure) + kRolledBack + "COMMIT_REPLACE: kelmon.exe: COPY_REPLACE: " + kAccessDenied,
         "rolled_back",
         kRolledBackEvents,
         {"patch_complete"},
         {{"kelmon.exe", "client program"}}},
        {"restored_file_reads_back_other_bytes_in_a_later_recovery",
         PatchKind::loose_files,
         {{"rename", "data/replace.txt", ""}, {"read", "data/replace.txt", "corrupt"}},
         "RECOVERY_BEFORE_UPDATE: ROLLBACK_VERIFY: data/replace.txt",
         "applying",
         {"rollback_start", "fatal"},
         {"rollback_complete", "recovery_only_complete"},
         {{"Autopatch Tarvo.dat", R"({"last_patch_index":1})"}, {"data/replace.txt", "old content"}},
         CallStep{"rename", "TARVO RPG.dat", "crash"}},
    };
}

std::optional<std::string> content_of(const Snapshot& files, const std::string& relative) {
    const auto found = files.find(relative);
    if (found == files.end()) return std::nullopt;
    return found->second;
}

bool holds_in_order(const std::vector<std::string>& names, const std::vector<std::string>& wanted) {
    auto position = names.begin();
    for (const std::string& name : wanted) {
        position = std::find(position, names.end(), name);
        if (position == names.end()) return false;
        ++position;
    }
    return true;
}

class FileFaults : public PatchRunTest, public ::testing::WithParamInterface<FaultCase> {
protected:
    void SetUp() override {
        use_fault_layer(preloaded_library_layer());
        prepare(GetParam().kind);
    }

    // The client the spoiled run starts from.
    fs::path starting_client() {
        const fs::path game = fresh_client();
        const auto& interruption = GetParam().interrupted_at;
        if (!interruption) return game;
        const FileCall* call = first_after(clean_calls(), *interruption, 0);
        if (call == nullptr) {
            ADD_FAILURE() << "no " << interruption->kind << " of " << interruption->path;
            return game;
        }
        EXPECT_TRUE(run_tool(game, {"--yes"}, {{call->number, interruption->action}}).crashed());
        return game;
    }

    std::vector<std::string> spoiled_mode() const {
        if (GetParam().interrupted_at) return {"--recover-only"};
        return {"--yes"};
    }

    // Finds each step's call in a run with the faults of the steps before it.
    std::vector<FileFault> faults_for(const std::vector<CallStep>& steps) {
        std::vector<FileFault> faults;
        std::vector<FileCall> calls =
            GetParam().interrupted_at ? run_tool(starting_client(), spoiled_mode()).calls : clean_calls();
        long after = 0;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const CallStep& step = steps[i];
            const FileCall* found = first_after(calls, step, after);
            if (step.before_next) {
                // The next step only places this one; the run after this fault never reaches it.
                const FileCall* next = i + 1 < steps.size() ? first_after(calls, steps[++i], after) : nullptr;
                found = next == nullptr ? nullptr : last_between(calls, step, after, next->number);
            }
            if (found == nullptr) {
                ADD_FAILURE() << "no " << step.kind << " of " << step.path << " after call " << after;
                return {};
            }
            after = found->number;
            if (step.action.empty()) continue;
            faults.push_back({found->number, step.action});
            calls = run_tool(starting_client(), spoiled_mode(), faults).calls;
        }
        return faults;
    }

    static const FileCall* first_after(const std::vector<FileCall>& calls, const CallStep& step, long after) {
        for (const FileCall& call : calls)
            if (call.number > after && step.matches(call)) return &call;
        return nullptr;
    }

    static const FileCall* last_between(const std::vector<FileCall>& calls, const CallStep& step, long after,
                                        long before) {
        const FileCall* last = nullptr;
        for (const FileCall& call : calls)
            if (call.number > after && call.number < before && step.matches(call)) last = &call;
        return last;
    }
};

TEST_P(FileFaults, RunFailsAsToldAndTheNextRunsRecover) {
    const FaultCase& fault_case = GetParam();
    const std::vector<FileFault> faults = faults_for(fault_case.steps);
    ASSERT_FALSE(faults.empty());

    const fs::path game = starting_client();
    const ToolRun failed = run_tool(game, spoiled_mode(), faults);
    EXPECT_EQ(failed.outcome.exit_code, 1) << failed.output();
    EXPECT_NE(failed.outcome.standard_error.find("\nNao foi possivel concluir:\n" + fault_case.failure + "\n"),
              std::string::npos)
        << failed.output();
    EXPECT_EQ(journal_status(game), fault_case.journal);
    const auto events = failed.event_names();
    EXPECT_TRUE(holds_in_order(events, fault_case.events)) << ::testing::PrintToString(events);
    for (const std::string& name : fault_case.absent_events)
        EXPECT_EQ(std::find(events.begin(), events.end(), name), events.end()) << name;
    const Snapshot left = snapshot(game);
    for (const auto& [relative, content] : fault_case.files) EXPECT_EQ(content_of(left, relative), content) << relative;
    if (fault_case.journal == "rolled_back") {
        EXPECT_EQ(left, before());
    }

    const ToolRun recovery = run_tool(game, {"--recover-only"});
    ASSERT_TRUE(recovery.succeeded()) << recovery.output();
    EXPECT_EQ(snapshot(game), before());
    EXPECT_EQ(journal_status(game), "rolled_back");

    const ToolRun repair = run_tool(game, {"--yes"});
    ASSERT_TRUE(repair.succeeded()) << repair.output();
    EXPECT_EQ(snapshot(game), after());
}

INSTANTIATE_TEST_SUITE_P(Faults, FileFaults, ::testing::ValuesIn(fault_cases()),
                         [](const ::testing::TestParamInfo<FaultCase>& param_info) { return param_info.param.label; });

}  // namespace
}  // namespace tarvo::test
