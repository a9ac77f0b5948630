/*
 * Replays the records of a log in order and builds a report from them: the run, a timeline of
 * stages, the failures, and what became of each patch. Events do not always say which patch they
 * belong to, so the builder remembers the latest download, the latest index and whether a commit
 * or a recovery is under way. The records must therefore be added in the log's order, and the
 * builder is spent once the report is taken. Facts about the environment need no such memory and
 * are read in a second pass.
 */
#include "log_report.h"

#include <algorithm>
#include <utility>

namespace tarvo::staff {
namespace {

using Json = nlohmann::json;

// A missing member and one of another type both give nothing, so an unexpected record leaves a gap
// in the report instead of throwing.
std::optional<std::int64_t> integer_member(const Json& details, const char* name) {
    if (!details.contains(name) || !details[name].is_number_integer()) return std::nullopt;
    return details[name].get<std::int64_t>();
}

// Empty text stands for a missing member, a member of another type and a string that really is
// empty: callers cannot tell them apart.
std::string text_member(const Json& details, const char* name) {
    if (!details.contains(name) || !details[name].is_string()) return {};
    return details[name].get<std::string>();
}

// Failures are known by their members and not by their stage, so any stage can carry one.
bool is_failure_event(const LogRecord& record) {
    return record.details.contains("display") && record.details.contains("error_chain");
}

// Call it only for a record that passed is_failure_event: the const lookup of "error_chain" needs
// the key to exist. Links and codes of an unexpected type are skipped one by one and the rest are
// kept.
FailureFacts failure_of(const LogRecord& record) {
    FailureFacts facts{record.stage, text_member(record.details, "display"), {}, {}, {}};
    if (record.details["error_chain"].is_array())
        for (const Json& link : record.details["error_chain"])
            if (link.is_string()) facts.chain.push_back(link.get<std::string>());
    if (record.details.contains("os_codes") && record.details["os_codes"].is_array())
        for (const Json& code : record.details["os_codes"])
            if (code.is_number_integer()) facts.os_codes.push_back(code.get<std::int64_t>());
    if (record.details.contains("os_sites") && record.details["os_sites"].is_array())
        for (const Json& site : record.details["os_sites"]) {
            if (!site.is_object()) continue;
            OsSiteFacts facts_of_site{text_member(site, "operation"), std::nullopt};
            if (site.contains("path") && site["path"].is_string()) facts_of_site.path = site["path"].get<std::string>();
            facts.os_sites.push_back(std::move(facts_of_site));
        }
    return facts;
}

// The file a download event is about: the last component of its address.
std::string downloaded_file(const std::string& url) {
    // "a/b/x.gpf" gives "x.gpf", and text without a slash is returned whole. An address ending in
    // a slash gives an empty name, which the patch tracking below ignores.
    const std::size_t slash = url.rfind('/');
    return slash == std::string::npos ? url : url.substr(slash + 1);
}

// The files of the patch server that are not patches: the list and the signed release.
bool is_server_file(std::string_view file) {
    return file == "plist.txt" || file == "release.txt" || file == "release.txt.sig";
}

bool is_run_end(std::string_view stage) {
    return stage == "fatal" || stage == "repair_complete" || stage == "no_pending" || stage == "diagnosis_complete" ||
           stage == "recovery_only_complete";
}

bool is_transaction_event(std::string_view stage) {
    return stage == "verified_legacy_compatibility" || stage == "protected_ini_unchanged" ||
           stage == "archive_validated" || stage == "grf_chain" || stage == "backup_ready" || stage == "commit_file" ||
           stage == "commit_failure" || stage == "patch_complete" || stage == "staging_cleanup_warning";
}

// Goes through nested objects and arrays, looking at values and not at member names. Each mask is
// listed once, in the order of first appearance.
void collect_masks(const Json& value, std::vector<std::string>& masks) {
    if (value.is_string()) {
        for (const char* mask : {"<JOGO>", "<PERFIL>"})
            if (value.get<std::string>().find(mask) != std::string::npos &&
                std::find(masks.begin(), masks.end(), mask) == masks.end())
                masks.emplace_back(mask);
    } else if (value.is_structured()) {
        for (const Json& inner : value) collect_masks(inner, masks);
    }
}

class ReportBuilder {
public:
    // Damaged lines are copied as they are: they have no stage or time to replay.
    explicit ReportBuilder(const EventLogContent& content) { report_.damaged = content.damaged; }

    void add(const LogRecord& record) {
        collect_masks(record.details, report_.run.masked_folders);
        // An empty version means that nothing has been filled in yet, so the first record with a
        // version sets both values.
        if (report_.run.version.empty()) {
            report_.run.version = record.version;
            // A record written at 10000 ms with 250 ms elapsed puts the start of the run at 9750
            // ms.
            report_.run.started_utc_ms = record.utc_unix_ms - record.elapsed_ms;
        }
        // Overwritten by each record, so the last one gives the length of the run.
        report_.run.duration_ms = record.elapsed_ms;
        // Kept for later records that carry no index of their own. It is updated before the label
        // is made, because rollback labels use it.
        if (auto index = integer_member(record.details, "index")) index_text_ = std::to_string(*index);
        if (is_failure_event(record)) note_failure(record);
        // The label is made before follow_patches runs, since that clears the recovery flag on
        // rollback_complete: the closing event still gets the same label as the rest of its
        // recovery.
        const std::string label = stage_label(record);
        extend_timeline(label, record);
        follow_patches(record);
        follow_release(record);
        // The last ending stage in the log wins.
        if (is_run_end(record.stage)) report_.run.end = record.stage;
    }

    // Moves the report out, so nothing may be added afterwards.
    LogReport finish() { return std::move(report_); }

private:
    void note_failure(const LogRecord& record) {
        if (record.stage == "fatal")
            report_.fatal = failure_of(record);
        else
            report_.other_failures.push_back(failure_of(record));
    }

    // Not a plain lookup: download_start and rollback_start also change the state that later
    // labels and follow_patches depend on.
    std::string stage_label(const LogRecord& record) {
        const std::string_view stage = record.stage;
        if (stage == "environment" || stage == "file_identity") return "Ambiente e arquivos do cliente";
        if (stage == "download_start") {
            const std::string file = downloaded_file(text_member(record.details, "url"));
            // The release and its signature share one label, which release_ events use too, so
            // events that follow one another form a single stage in the timeline.
            download_label_ = file == "plist.txt"                                  ? "Lista de patches"
                              : file == "release.txt" || file == "release.txt.sig" ? "Release assinado"
                                                                                   : "Download " + file;
            current_download_ = file;
        }
        // These events take the label of the download_start before them.
        if (stage.starts_with("download_") || stage == "http_response") return download_label_;
        if (stage.starts_with("history_")) return "Historico dos launchers";
        if (stage.starts_with("release_")) return "Release assinado";
        if (stage.starts_with("rollback_")) {
            // A rollback that starts with no commit under way undoes what an earlier run left, so
            // it is a recovery. After a commit_file it is the current patch being undone.
            if (stage == "rollback_start" && !committing_) recovering_ = true;
            return (recovering_ ? "Recuperacao do patch " : "Desfazer patch ") + index_text_;
        }
        if (is_transaction_event(stage)) return "Aplicacao de " + current_download_;
        return "Fim";
    }

    void extend_timeline(const std::string& label, const LogRecord& record) {
        auto& timeline = report_.timeline;
        // Neighbouring records with the same label are merged. A label that comes back after
        // another one opens a new stage.
        if (timeline.empty() || timeline.back().label != label) {
            // A stage lasts until the next one starts: opened at 1200 ms and followed by another
            // at 5000 ms, it gets 3800 ms.
            if (!timeline.empty()) timeline.back().duration_ms = record.elapsed_ms - timeline.back().start_ms;
            // The first stage starts with the run itself, when the log was opened.
            timeline.push_back(TimelineStage{label, timeline.empty() ? 0 : record.elapsed_ms, 0, false});
        }
        if (is_failure_event(record)) timeline.back().failed = true;
    }

    // Finds the patch or adds it at the end, so patches keep the order in which they were first
    // named. The reference is valid only until the next addition, which may move the vector's
    // elements.
    PatchFacts& patch_named(const std::string& file) {
        for (PatchFacts& patch : report_.patches)
            if (patch.file == file) return patch;
        report_.patches.push_back(PatchFacts{file, std::nullopt, std::nullopt, PatchOutcome::not_reached, 0, 0});
        return report_.patches.back();
    }

    void follow_download(const LogRecord& record) {
        if (current_download_.empty() || is_server_file(current_download_)) return;
        PatchFacts& patch = patch_named(current_download_);
        // Created once and kept across retries, so the failures of every attempt collect in the
        // same place.
        if (!patch.download) patch.download = DownloadFacts{current_download_, 0, std::nullopt, std::nullopt, {}};
        DownloadFacts& download = *patch.download;
        // Takes the number the event carries instead of counting events: after attempts 1, 2 and 3
        // it holds 3.
        if (record.stage == "download_start")
            download.attempts = static_cast<int>(integer_member(record.details, "attempt").value_or(0));
        if (record.stage == "download_complete") {
            download.bytes = integer_member(record.details, "bytes");
            download.duration_ms = integer_member(record.details, "duration_ms");
            patch.outcome = PatchOutcome::downloaded;
        }
        if (record.stage == "download_failure") download.failures.push_back(text_member(record.details, "display"));
    }

    void follow_patches(const LogRecord& record) {
        const std::string_view stage = record.stage;
        // Every pending patch gets its place here, so one that is never downloaded still appears
        // in the report as not_reached.
        if (stage == "history_resolved" && record.details["pending"].is_array())
            for (const Json& pending : record.details["pending"])
                if (pending.is_object() && pending.contains("file") && pending["file"].is_string())
                    patch_named(pending["file"].get<std::string>()).index = pending.value("index", std::uint64_t{0});
        if (stage.starts_with("download_") || stage == "http_response") follow_download(record);
        // A validated archive opens a new patch, so what the previous one left in the flags is
        // cleared.
        if (stage == "archive_validated") {
            committing_ = false;
            recovering_ = false;
        }
        // A commit_failure sets the flag too, so a rollback after a failure on the first file
        // still counts as undoing this patch.
        if (stage == "commit_file" || stage == "commit_failure") committing_ = true;
        // Recoveries are noted before the check on the current download, because they can happen
        // when no patch has been downloaded yet.
        if (stage == "rollback_complete" && recovering_) {
            if (auto index = integer_member(record.details, "index"))
                report_.recovered.push_back(static_cast<std::uint64_t>(*index));
            recovering_ = false;
        }
        // A backup called "t1" is listed as ".tarvo-repair/t1"; without a name nothing is added.
        if (stage == "patch_complete") {
            const std::string txn = text_member(record.details, "backup");
            if (!txn.empty()) report_.transactions_left.push_back(".tarvo-repair/" + txn);
        }
        // From here on the event is credited to the patch downloaded last. While the latest
        // download is the list or a release file, there is no patch to credit.
        if (current_download_.empty() || is_server_file(current_download_)) return;
        PatchFacts& patch = patch_named(current_download_);
        if (stage == "commit_file") ++patch.files_committed;
        if (stage == "patch_complete") patch.outcome = PatchOutcome::applied;
        // The flag keeps files restored by a recovery from being counted for the current patch.
        if (stage == "rollback_file" && committing_) ++patch.files_restored;
        if (stage == "rollback_complete" && committing_) patch.outcome = PatchOutcome::rolled_back;
        // Only a patch still marked as downloaded changes here: one applied or rolled back already
        // has its outcome. If a commit had begun, no complete rollback was logged; otherwise the
        // run ended before the first file was committed.
        if (stage == "fatal" && patch.outcome == PatchOutcome::downloaded)
            patch.outcome = committing_ ? PatchOutcome::rollback_incomplete : PatchOutcome::failed_before_commit;
    }

    // Each event replaces the facts as a whole, so the last verdict in the log stands and a
    // rejection keeps no serials from an earlier success.
    void follow_release(const LogRecord& record) {
        if (record.stage == "release_verified")
            report_.release = ReleaseFacts{
                integer_member(record.details, "serial"), integer_member(record.details, "kept_serial"), {}};
        if (record.stage == "release_rejected")
            report_.release = ReleaseFacts{std::nullopt, std::nullopt, text_member(record.details, "display")};
    }

    LogReport report_;
    std::string download_label_ = "Lista de patches";
    std::string current_download_;
    std::string index_text_;
    bool committing_ = false;
    bool recovering_ = false;
};

// Runs after the replay and fills other fields of the run. A second environment record would
// overwrite the first, while client files add up.
void read_environment(const EventLogContent& content, RunFacts& run) {
    for (const LogRecord& record : content.records) {
        if (record.stage == "environment") {
            run.mode = text_member(record.details, "mode");
            run.system = text_member(record.details, "os");
            const std::string kernel = text_member(record.details, "kernel");
            if (!kernel.empty()) {
                if (!run.system.empty()) run.system += ' ';
                // A system "A" with kernel "B" reads "A (B)"; without a system name it is just
                // "(B)".
                run.system += "(" + kernel + ")";
            }
            run.memory_total = integer_member(record.details, "memory_total");
            run.disk_available = integer_member(record.details, "disk_available");
            run.https_host = text_member(record.details, "https_host");
        }
        // A missing size is printed as 0 bytes, and a missing "readonly" counts as writable.
        if (record.stage == "file_identity")
            run.client_files.push_back(text_member(record.details, "file") + ": " +
                                       std::to_string(integer_member(record.details, "size").value_or(0)) + " bytes" +
                                       (record.details.value("readonly", false) ? ", somente leitura" : "") +
                                       ", SHA-256 " + text_member(record.details, "sha256"));
    }
}

}  // namespace

// Takes the code that opens a link of an error chain: "HTTP_STATUS: 404" gives "HTTP_STATUS",
// while "Falha: x" gives nothing because of its small letters. Without ": " the whole link has to
// be a code.
std::optional<std::string> link_code(std::string_view link) {
    const std::string_view code = link.substr(0, link.find(": "));
    // The first character must be a capital letter, so a link that opens with a number, such as
    // "404", is not taken for a code.
    if (code.empty() || code.front() < 'A' || code.front() > 'Z') return std::nullopt;
    for (const char c : code)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return std::nullopt;
    return std::string(code);
}

LogReport build_log_report(const EventLogContent& content) {
    ReportBuilder builder(content);
    for (const LogRecord& record : content.records) builder.add(record);
    LogReport report = builder.finish();
    // Has to follow finish, which moves out the report whose run is completed here.
    read_environment(content, report.run);
    return report;
}

}  // namespace tarvo::staff
