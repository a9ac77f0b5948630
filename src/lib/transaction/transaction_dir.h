#pragma once
// The per-transaction working folder inside the tool's working folder: its creation, its
// subfolders and the numbered files in them.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "failures/failure.h"
#include "file_safety/temp_dir.h"

namespace tarvo {

// Subfolders of a transaction folder. File k of "payload" is the k-th planned file's new
// content; file i of the others belongs to op i of the journal.
inline constexpr std::string_view kPayloadFolder = "payload";
inline constexpr std::string_view kStageFolder = "stage";
inline constexpr std::string_view kBackupFolder = "backup";
inline constexpr std::string_view kRetiredFolder = "retired";
inline constexpr std::string_view kRollbackRetiredFolder = "rollback_retired";

// The journal's copy kept with the backups.
inline constexpr std::string_view kManifestFile = "manifest.json";
// The folder of all transaction folders, inside the working folder.
inline constexpr std::string_view kTransactionsFolder = "transactions";

// File `number` (decimal, no leading zeros) of `folder` in the transaction folder.
std::filesystem::path numbered_file(const std::filesystem::path& transaction_dir, std::string_view folder,
                                    std::uint64_t number);

// The full path of a journal's `txn` ("transactions/<name>") under the working folder, joined
// component by component (the text's "/" never reaches the system as a separator).
std::filesystem::path transaction_dir_path(const std::filesystem::path& repair_dir, std::string_view txn);

// A new transaction folder, deleted with its content when `dir` is dropped unless it was kept.
struct TransactionFolder {
    TempDir dir;
    // "transactions/" + the folder's name, as the journal records it.
    std::string txn;
};

// Creates "transactions" in the working folder (with its ancestors) and in it a new folder named
// the decimal index, "-" and 6 random letters and digits. Fails with "TXN_NAME" when the created
// name is not text; link failures and plain system errors otherwise.
Result<TransactionFolder> create_transaction_dir(const std::filesystem::path& repair_dir, std::uint64_t index);

// Creates "payload", "stage" and "backup" in a new transaction folder.
Status create_working_folders(const std::filesystem::path& transaction_dir);

}  // namespace tarvo
