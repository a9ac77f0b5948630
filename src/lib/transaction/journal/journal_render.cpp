/*
 * Builds the journal's JSON text from ordered objects, which keep members in the order they are
 * inserted, so the assignments below fix the order in the file.
 */
#include "transaction/journal/journal.h"

#include <nlohmann/json.hpp>

namespace tarvo {
namespace {

using OrderedJson = nlohmann::ordered_json;

// An absent hash is written as an explicit null, so every op carries all four members.
OrderedJson optional_text(const std::optional<std::string>& text) {
    return text ? OrderedJson(*text) : OrderedJson(nullptr);
}

}  // namespace

std::string render_journal(const Journal& journal) {
    OrderedJson ops = OrderedJson::array();
    for (const Op& op : journal.ops) {
        OrderedJson item = OrderedJson::object();
        item["relative"] = op.relative;
        item["backup"] = op.backup;
        item["before_sha"] = optional_text(op.before_sha);
        item["after_sha"] = optional_text(op.after_sha);
        ops.push_back(std::move(item));
    }
    OrderedJson root = OrderedJson::object();
    root["schema"] = kJournalSchema;
    root["status"] = journal_status_text(journal.status);
    root["index"] = journal.index;
    root["txn"] = journal.txn;
    root["ops"] = std::move(ops);
    // The library throws here if a string is not valid UTF-8.
    return root.dump(2);
}

}  // namespace tarvo
