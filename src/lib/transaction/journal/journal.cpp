/*
 * Maps each journal status to the exact text that the file form stores and that reading matches
 * against.
 */
#include "transaction/journal/journal.h"

namespace tarvo {

std::string_view journal_status_text(JournalStatus status) {
    switch (status) {
        case JournalStatus::applying: return "applying";
        case JournalStatus::completed: return "completed";
        case JournalStatus::rolled_back: return "rolled_back";
    }
    return "applying";
}

}  // namespace tarvo
