/*
 * Removes the working folders of one transaction, checking a folder's location and its full
 * listing before deleting anything in it. The transaction folder is resolved to its canonical path
 * once, and each working folder must resolve to a direct child of that path. The first problem
 * ends the pass and travels up as a Status to the public entry point, which logs it and returns
 * normally.
 */
#include "transaction/commit/cleanup.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "file_safety/link_check.h"
#include "platform/file_system.h"
#include "platform/text.h"
#include "transaction/transaction_dir.h"

namespace tarvo {
namespace {

// The working folders a finished transaction no longer needs, in the order they are emptied.
constexpr std::array<std::string_view, 4> kWorkingFolders = {kStageFolder, kPayloadFolder, kRetiredFolder,
                                                             kRollbackRetiredFolder};

// "0" and "17" pass, "17.tmp" does not. The empty name needs its own test because all_of is true
// for an empty text. A name without an exact text form is refused.
bool is_engine_file_name(const std::filesystem::path& name) {
    const auto text = platform::path_to_exact_text(name);
    return text && !text->empty() && std::ranges::all_of(*text, [](char c) { return c >= '0' && c <= '9'; });
}

// Compares element by element with no case folding, so both paths should come from canonical_path.
bool same_components(const std::filesystem::path& a, const std::filesystem::path& b) {
    return std::ranges::equal(a, b);
}

// Refuses the whole folder unless every entry is a plain file named by the engine.
Status check_entries(const std::filesystem::path& folder, const std::vector<std::filesystem::path>& names) {
    for (const std::filesystem::path& name : names) {
        const std::filesystem::path entry = folder / name;
        if (auto checked = ensure_no_links(entry); !checked) return failed(checked.error());
        const auto metadata = platform::entry_metadata(entry);
        if (!metadata) return failed(fail_os(metadata.error()));
        // Both conditions matter: a subfolder named "3" is refused in spite of its digits.
        if (metadata->kind != platform::EntryKind::regular_file || !is_engine_file_name(name))
            return failed(fail<FailureCode::CleanupUnknownFile>());
    }
    return {};
}

Status clean_folder(const std::filesystem::path& transaction_dir,
                    const std::filesystem::path& canonical_transaction_dir, std::string_view name) {
    const std::filesystem::path folder = transaction_dir / platform::path_from_text(name);
    if (auto checked = ensure_no_links(folder); !checked) return failed(checked.error());
    // A folder whose metadata cannot be read counts as absent and is skipped without a warning.
    if (!platform::entry_metadata(folder)) return {};

    const auto canonical = platform::canonical_path(folder);
    if (!canonical) return failed(fail_os(canonical.error()));
    const auto parent = platform::parent_folder(*canonical);
    // For a transaction folder T, "stage" must resolve to a path whose parent is T itself. One
    // that resolves anywhere else is refused before its contents are listed.
    if (!parent || !same_components(*parent, canonical_transaction_dir))
        return failed(fail<FailureCode::CleanupScope>());

    const auto names = platform::list_folder(folder);
    if (!names) return failed(fail_os(names.error()));
    if (auto checked = check_entries(folder, *names); !checked) return checked;
    // Deletions are not undone: if the third of five files fails, two are gone and three remain,
    // along with the folder.
    for (const std::filesystem::path& entry : *names)
        if (auto removed = platform::delete_file(folder / entry); !removed) return failed(fail_os(removed.error()));
    if (auto removed = platform::remove_folder(folder); !removed) return failed(fail_os(removed.error()));
    return {};
}

Status clean_transaction(const std::filesystem::path& transaction_dir) {
    // The link check comes before canonicalisation, which would resolve a link and hide it from
    // the later comparison.
    if (auto checked = ensure_no_links(transaction_dir); !checked) return failed(checked.error());
    const auto canonical = platform::canonical_path(transaction_dir);
    if (!canonical) return failed(fail_os(canonical.error()));
    // A failure in the second folder leaves the first already removed and the last two untouched.
    for (std::string_view name : kWorkingFolders)
        if (auto cleaned = clean_folder(transaction_dir, *canonical, name); !cleaned) return cleaned;
    return {};
}

}  // namespace

void cleanup_transaction(const std::filesystem::path& transaction_dir, EventLog& log) {
    // The transaction's outcome stands whatever happens here; problems are only reported.
    if (auto cleaned = clean_transaction(transaction_dir); !cleaned)
        (void)log_failure(log, "staging_cleanup_warning", cleaned.error());
}

}  // namespace tarvo
