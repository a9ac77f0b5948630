#pragma once
// Staging of the launchers' history files: each trusted history file gets the new index as its
// new content, recorded as one op after the patch's own files.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "failures/failure.h"
#include "transaction/journal/journal.h"
#include "transaction/transaction_context.h"

namespace tarvo {

// `history_names` in the history selection's order; each must be one of the two history names.
Status stage_history_files(const TransactionContext& context, const std::filesystem::path& transaction_dir,
                           const std::vector<std::string>& history_names, std::uint64_t new_index, Journal& journal);

}  // namespace tarvo
