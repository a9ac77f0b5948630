/*
 * Builds the paths of a transaction and creates its folders. create_transaction_dir makes the
 * uniquely named folder and returns it with its text name for the journal; transaction_dir_path
 * turns that name back into a path, and numbered_file finds single files below it.
 * create_working_folders fills in the subfolders afterwards.
 */
#include "transaction/transaction_dir.h"

#include <string>

#include "file_safety/link_check.h"
#include "platform/file_system.h"
#include "platform/text.h"

namespace tarvo {

std::filesystem::path numbered_file(const std::filesystem::path& transaction_dir, std::string_view folder,
                                    std::uint64_t number) {
    return transaction_dir / platform::path_from_text(folder) / std::to_string(number);
}

std::filesystem::path transaction_dir_path(const std::filesystem::path& repair_dir, std::string_view txn) {
    std::filesystem::path result = repair_dir;
    // For "transactions/7-x" the first pass joins "transactions" and leaves "7-x"; the second
    // finds no slash, joins the rest and empties the text, which ends the loop.
    while (!txn.empty()) {
        const auto slash = txn.find('/');
        result /= platform::path_from_text(txn.substr(0, slash));
        txn = slash == std::string_view::npos ? std::string_view() : txn.substr(slash + 1);
    }
    return result;
}

Result<TransactionFolder> create_transaction_dir(const std::filesystem::path& repair_dir, std::uint64_t index) {
    const std::filesystem::path transactions = repair_dir / platform::path_from_text(kTransactionsFolder);
    // Links are ruled out before anything is created, so that no folder is made through one; the
    // new folder gets the same check below.
    if (auto checked = ensure_no_links(transactions); !checked) return failed(checked.error());
    if (auto created = platform::create_folders(transactions); !created) return failed(fail_os(created.error()));

    auto dir = TempDir::create_in(transactions, std::to_string(index) + "-");
    if (!dir) return failed(dir.error());
    const std::filesystem::path name = dir->path().filename();
    const auto name_text = name.empty() ? std::nullopt : platform::path_to_exact_text(name);
    // The journal keeps the name as text, so a name with no exact text form could not be found
    // again. Returning here drops `dir`, which deletes the new folder.
    if (!name_text) return failed(fail<FailureCode::TxnName>());

    std::string txn = std::string(kTransactionsFolder) + "/" + *name_text;
    if (auto checked = ensure_no_links(dir->path()); !checked) return failed(checked.error());
    return TransactionFolder{std::move(*dir), std::move(txn)};
}

Status create_working_folders(const std::filesystem::path& transaction_dir) {
    for (const std::string_view name : {kPayloadFolder, kStageFolder, kBackupFolder})
        if (auto created = platform::create_folders(transaction_dir / name); !created)
            return failed(fail_os(created.error()));
    return {};
}

}  // namespace tarvo
