#pragma once
// What a support person wants to know from a player's event log, gathered from its records: the
// run, the stages it went through and how long each took, each patch, the failure that ended it,
// and what it left in the working folder.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "log_reader.h"

namespace tarvo::staff {

struct RunFacts {
    std::string version;
    std::string mode;  // "repair", "diagnose", "recover", or empty when the log does not say
    std::string system;
    std::optional<std::int64_t> memory_total;
    std::optional<std::int64_t> disk_available;
    std::string https_host;
    std::int64_t started_utc_ms = 0;
    std::int64_t duration_ms = 0;
    // The masks that stand for the player's folders in this log ("<JOGO>", "<PERFIL>").
    std::vector<std::string> masked_folders;
    // "name: size bytes, sha256" for each client file identified at the start.
    std::vector<std::string> client_files;
    // How the run ended: "repair_complete", "fatal", ... or empty when the log stops before.
    std::string end;
};

struct TimelineStage {
    std::string label;
    std::int64_t start_ms = 0;
    std::int64_t duration_ms = 0;
    bool failed = false;
};

struct DownloadFacts {
    std::string file;
    int attempts = 0;
    std::optional<std::int64_t> bytes;        // of the completed attempt
    std::optional<std::int64_t> duration_ms;  // of the completed attempt
    std::vector<std::string> failures;        // one per failed attempt
};

enum class PatchOutcome { not_reached, downloaded, applied, rolled_back, rollback_incomplete, failed_before_commit };

struct PatchFacts {
    std::string file;
    std::optional<std::uint64_t> index;
    std::optional<DownloadFacts> download;
    PatchOutcome outcome = PatchOutcome::not_reached;
    std::int64_t files_committed = 0;
    std::int64_t files_restored = 0;
};

// Where one operating-system error of a failure happened, as its record says.
struct OsSiteFacts {
    std::string operation;            // the failing call ("open_read", "rename", ...); empty when unknown
    std::optional<std::string> path;  // masked as in the log; absent when the call had none
};

struct FailureFacts {
    std::string event;  // "fatal", "download_failure", ...
    std::string display;
    std::vector<std::string> chain;
    std::vector<std::int64_t> os_codes;
    std::vector<OsSiteFacts> os_sites;  // empty in logs written before they were recorded
};

// The staff's signed release, as a program built with a release key checked it.
struct ReleaseFacts {
    std::optional<std::int64_t> serial;
    // The highest serial the client had accepted before, if any.
    std::optional<std::int64_t> kept_serial;
    // Why it was refused; empty when it was accepted.
    std::string refusal;
};

struct LogReport {
    RunFacts run;
    // Only in the log of a program built with a release key.
    std::optional<ReleaseFacts> release;
    std::vector<TimelineStage> timeline;
    std::vector<PatchFacts> patches;
    // Interrupted transactions rolled back from their journal, by index.
    std::vector<std::uint64_t> recovered;
    // The failure that ended the run, then the others the run logged on its way.
    std::optional<FailureFacts> fatal;
    std::vector<FailureFacts> other_failures;
    // Transaction folders with backups that stay in ".tarvo-repair".
    std::vector<std::string> transactions_left;
    std::vector<DamagedLine> damaged;
};

LogReport build_log_report(const EventLogContent& content);

// The code of a failure chain's link ("PATCH_APPLY" of "PATCH_APPLY: a.thor"), or nothing when the
// link is a system or component message.
std::optional<std::string> link_code(std::string_view link);

}  // namespace tarvo::staff
