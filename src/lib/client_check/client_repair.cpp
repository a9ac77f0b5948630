/*
 * Carries out a repair plan as one transaction. The order is fixed: recover what an earlier run
 * left, create the transaction folder, fetch the contents the plan needs, stage loose files and
 * then archives, and commit. The payload map links the fetch to the staging, giving the proven
 * file for a digest, and a single journal passes through the stages to the commit.
 */
#include "client_check/client_repair.h"

#include <map>
#include <utility>

#include "client_check/client_object_fetch.h"
#include "transaction/commit/commit_stage.h"
#include "transaction/plan/plan_files.h"
#include "transaction/plan/plan_grf_target.h"
#include "transaction/rollback/recovery.h"
#include "transaction/stage/stage_grf_merge.h"
#include "transaction/stage/staging_loose.h"
#include "transaction/transaction_dir.h"

namespace tarvo {
namespace {

// The proven content of each object the plan needs, by its SHA-256: one payload file per object,
// however many files and entries share it.
using Payloads = std::map<std::string, std::filesystem::path>;

// Fetches the object unless an earlier file or entry already brought the same digest, in which
// case `size` is not looked at again.
Status fetch_one(const ClientRepair& repair, const std::filesystem::path& transaction_dir, const std::string& sha256,
                 std::uint64_t size, Payloads& payloads, HttpClient& client, EventLog& log) {
    if (payloads.contains(sha256)) return {};
    // The map's size serves as the next file number: the first distinct object gets 0, the second
    // 1. It stays unique because nothing is ever removed from the map and the number is taken
    // before the new object is added.
    const std::filesystem::path content_file = numbered_file(transaction_dir, kPayloadFolder, payloads.size());
    const ClientObjectFetch object{repair.base_url, repair.downloads_dir,   sha256, size,
                                   content_file,    repair.retry_pause_step};
    if (Status fetched = fetch_client_object(object, client, log); !fetched) return fetched;
    // Recorded only after the fetch succeeded, so a digest in the map always has a proven file
    // behind it.
    payloads.emplace(sha256, content_file);
    return {};
}

// Walks the whole plan, loose files first and then the archives' entries, and stops at the first
// failure.
Result<Payloads> fetch_objects(const ClientRepair& repair, const ClientRepairPlan& plan,
                               const std::filesystem::path& transaction_dir, HttpClient& client, EventLog& log) {
    Payloads payloads;
    for (const ClientFile& file : plan.files)
        if (Status fetched = fetch_one(repair, transaction_dir, file.sha256, file.size, payloads, client, log);
            !fetched)
            return failed(std::move(fetched.error()));
    for (const ArchiveRepair& archive : plan.archives)
        for (const ClientEntry& entry : archive.entries)
            if (Status fetched = fetch_one(repair, transaction_dir, entry.sha256, entry.size, payloads, client, log);
                !fetched)
                return failed(std::move(fetched.error()));
    return payloads;
}

// `at` throws for a digest that was not fetched; fetch_objects having gone through the same plan
// is what rules that out.
PlannedFile planned(std::string relative, const std::string& sha256, const Payloads& payloads) {
    return PlannedFile{std::move(relative), payloads.at(sha256), sha256};
}

Status stage_loose(const TransactionContext& context, const ClientRepairPlan& plan,
                   const std::filesystem::path& transaction_dir, const Payloads& payloads, Journal& journal) {
    // A plan that repairs only archives has no loose files to stage.
    if (plan.files.empty()) return {};
    PatchPlan loose;
    std::uint64_t bytes = 0;
    for (const ClientFile& file : plan.files) {
        loose.files.push_back(planned(file.path, file.sha256, payloads));
        // Counts what is to be written, not what was downloaded: two files of 10 bytes with the
        // same digest share one payload but add 20.
        bytes += file.size;
    }
    return stage_loose_files(context, transaction_dir, loose, bytes, journal);
}

// Stages one archive's entries, with their names inside the archive as the planned paths. The
// target is resolved under the game folder before anything is staged, and a path that cannot be
// resolved ends the repair.
Status stage_archive(const TransactionContext& context, const ArchiveRepair& archive,
                     const std::filesystem::path& transaction_dir, const Payloads& payloads, Journal& journal) {
    auto path = resolve_grf_target(context.game.path(), archive.path);
    if (!path) return failed(std::move(path.error()));
    const GrfTarget target{archive.path, std::move(*path)};
    PatchPlan entries;
    std::uint64_t bytes = 0;
    for (const ClientEntry& entry : archive.entries) {
        entries.files.push_back(planned(entry.name, entry.sha256, payloads));
        bytes += entry.size;
    }
    // Both calls take the same arguments; the difference is what `entries` means. For a rebuild it
    // is the full list of the archive's contents, for a merge just the ones to put back.
    if (archive.rebuild) return stage_grf_rebuild(context, transaction_dir, entries, target, bytes, journal);
    return stage_grf_merge(context, transaction_dir, entries, target, bytes, journal);
}

}  // namespace

Status repair_client(const TransactionContext& context, const ClientRepair& repair, const ClientRepairPlan& plan,
                     HttpClient& client) {
    // Nothing is ever applied over a transaction left "applying", whoever left it.
    if (auto recovered = recover_transaction(context); !recovered) return recovered;
    // Until the commit stage saves the journal, dropping the transaction folder undoes everything
    // written.
    auto transaction = create_transaction_dir(context.working.path(), repair.histories.index);
    if (!transaction) return failed(std::move(transaction.error()));
    // Refers into `transaction`, which therefore has to stay alive and unmoved until the commit.
    const std::filesystem::path& transaction_dir = transaction->dir.path();
    if (Status created = create_working_folders(transaction_dir); !created) return created;
    // Everything is fetched before the first stage, so a failed download ends the repair with
    // nothing staged.
    auto payloads = fetch_objects(repair, plan, transaction_dir, client, context.log);
    if (!payloads) return failed(std::move(payloads.error()));

    // Starts with no ops and is handed by reference to each stage. It carries the same index as
    // the transaction folder and the number that folder was given.
    Journal journal{JournalStatus::applying, repair.histories.index, transaction->txn, {}};
    if (Status staged = stage_loose(context, plan, transaction_dir, *payloads, journal); !staged) return staged;
    for (const ArchiveRepair& archive : plan.archives)
        if (Status staged = stage_archive(context, archive, transaction_dir, *payloads, journal); !staged)
            return staged;
    // Reached only when every stage succeeded, so a partly staged repair is never committed.
    return commit_stage(context, *transaction, journal, repair.histories);
}

}  // namespace tarvo
