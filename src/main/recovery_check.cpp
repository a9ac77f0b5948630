#include "recovery_check.h"

#include "transaction/journal/journal.h"
#include "transaction/journal/journal_file.h"

namespace tarvo {

Status refuse_pending_recovery(const std::filesystem::path& repair_dir) {
    const auto status = peek_journal_status(repair_dir);
    if (!status) return failed(status.error());
    if (*status == journal_status_text(JournalStatus::applying)) return failed(fail<FailureCode::RecoveryRequired>());
    return {};
}

}  // namespace tarvo
