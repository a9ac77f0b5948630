/*
 * Keeps the journal on disk in two copies and reads back only the active one. Saving renders the
 * journal once and writes those bytes to the transaction's manifest and then to the active file.
 * Every reader goes through read_active_journal, which checks links, presence and size before it
 * hands over bytes. load_journal then parses strictly and accepts only an unfinished transaction
 * with an acceptable folder name, while peek_journal_status skips the parsing and looks at one
 * member.
 */
#include "transaction/journal/journal_file.h"

#include <algorithm>
#include <string>

#include "file_safety/atomic_write.h"
#include "file_safety/entry_presence.h"
#include "file_safety/link_check.h"
#include "json/loose_json.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/text.h"
#include "product/product_names.h"
#include "transaction/transaction_dir.h"

namespace tarvo {
namespace {

// Inclusive: the size check below refuses only a file larger than this.
constexpr std::uint64_t kMaxJournalBytes = 0xFFFFFF;

std::filesystem::path active_journal_path(const std::filesystem::path& repair_dir) {
    return repair_dir / platform::path_from_text(product::kActiveJournal);
}

bool is_txn_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/';
}

// The txn must name a folder directly inside "transactions" that belongs to this index, so that a
// tampered journal cannot point the recovery anywhere else.
bool is_valid_txn(std::string_view txn, std::uint64_t index) {
    // For index 12 the txn must start with "transactions/12", so "transactions/12-ab" passes and
    // "transactions/7-ab" does not.
    const std::string prefix = std::string(kTransactionsFolder) + "/" + std::to_string(index);
    if (!txn.starts_with(prefix)) return false;
    if (txn.find("..") != std::string_view::npos) return false;
    // The prefix already holds the one slash allowed, so a deeper path such as "transactions/12/x"
    // is refused.
    if (std::ranges::count(txn, '/') != 1) return false;
    return std::ranges::all_of(txn, is_txn_character);
}

}  // namespace

Status save_journal(const std::filesystem::path& repair_dir, const Journal& journal) {
    const std::string bytes = render_journal(journal);
    const std::filesystem::path manifest =
        transaction_dir_path(repair_dir, journal.txn) / platform::path_from_text(kManifestFile);
    // The manifest goes first, so the active file never receives a state whose manifest could not
    // be written.
    if (auto written = write_file_atomic(manifest, bytes); !written)
        return failed(with_context<FailureCode::BackupManifestSave>(written.error()));
    if (auto written = write_file_atomic(active_journal_path(repair_dir), bytes); !written)
        return failed(with_context<FailureCode::JournalSave>(written.error()));
    return {};
}

Result<std::optional<std::string>> read_active_journal(const std::filesystem::path& repair_dir) {
    const std::filesystem::path path = active_journal_path(repair_dir);
    if (auto checked = ensure_no_links(path); !checked) return failed(checked.error());
    const auto exists = entry_exists(path);
    if (!exists) return failed(exists.error());
    if (!*exists) return std::nullopt;

    // Read again so that a journal that vanishes or turns unreadable now is an error, not nothing.
    const auto metadata = platform::entry_metadata(path);
    if (!metadata) return failed(fail_os(metadata.error()));
    if (metadata->size > kMaxJournalBytes) return failed(fail<FailureCode::JournalTooLarge>());
    // The limit holds even if the file grows after its size was read.
    auto bytes = platform::read_whole_file_up_to(path, kMaxJournalBytes);
    if (!bytes) return failed(fail_os(bytes.error()));
    if (!*bytes) return failed(fail<FailureCode::JournalTooLarge>());
    return std::move(*bytes);
}

Result<std::optional<PendingJournal>> load_journal(const std::filesystem::path& repair_dir) {
    const auto bytes = read_active_journal(repair_dir);
    if (!bytes) return failed(bytes.error());
    if (!*bytes) return std::nullopt;

    auto journal = parse_journal(**bytes);
    if (!journal) return failed(journal.error());
    // Tested before the txn, so a finished journal gives nothing even if its txn would be refused.
    if (journal->status != JournalStatus::applying) return std::nullopt;
    if (!is_valid_txn(journal->txn, journal->index)) return failed(fail<FailureCode::JournalTransactionPath>());

    // Built while the journal still owns its txn; the return below moves the journal away.
    std::filesystem::path transaction_dir = transaction_dir_path(repair_dir, journal->txn);
    // A txn of the right form says nothing about links on disk, so the folder itself is checked
    // too.
    if (auto checked = ensure_no_links(transaction_dir); !checked) return failed(checked.error());
    return PendingJournal{std::move(*journal), std::move(transaction_dir)};
}

bool active_journal_may_name(const std::filesystem::path& repair_dir, const std::string& txn) {
    const auto pending = load_journal(repair_dir);
    // A failed load counts as true, because the unreadable journal might name this transaction. An
    // absent or finished journal gives false, and a pending one is compared by its txn.
    return !pending || (*pending && (*pending)->journal.txn == txn);
}

Result<std::optional<std::string>> peek_journal_status(const std::filesystem::path& repair_dir) {
    const auto bytes = read_active_journal(repair_dir);
    if (!bytes) return failed(bytes.error());
    if (!*bytes) return std::nullopt;
    // This bypasses parse_journal, so a journal with another schema or an unknown status still
    // shows its status text.
    return loose_string_member(**bytes, "status");
}

}  // namespace tarvo
