#include "transaction/stage/history_staging.h"

#include <utility>

#include "file_safety/atomic_write.h"
#include "history/cache.h"
#include "history/history_files.h"
#include "transaction/stage/record_op.h"
#include "transaction/transaction_dir.h"

namespace tarvo {

Status stage_history_files(const TransactionContext& context, const std::filesystem::path& transaction_dir,
                           const std::vector<std::string>& history_names, std::uint64_t new_index, Journal& journal) {
    if (history_names.empty()) return failed(fail<FailureCode::StateNoCacheCommit>());
    const std::string content = encode_cache(new_index);
    for (const std::string& name : history_names) {
        // Checked again where it matters most: only the history files are written with the
        // protected-name rules off.
        if (!is_history_file_name(name)) return failed(fail<FailureCode::StateCommitName>());
        const std::filesystem::path stage = numbered_file(transaction_dir, kStageFolder, journal.ops.size());
        // The stage file is proven to hold the rendered bytes, whose digest the op records.
        auto sha256 = write_file_atomic(stage, content);
        if (!sha256) return failed(std::move(sha256.error()));
        if (auto recorded = record_op(context, transaction_dir, name, journal, std::move(*sha256)); !recorded)
            return failed(std::move(recorded.error()));
    }
    return {};
}

}  // namespace tarvo
