/*
 * Turns journal bytes back into a Journal in two stages. The constant rules describe the allowed
 * shape, from the root object down to the members of one op, and read_strict_json applies them to
 * the bytes. JournalWording supplies the text for each shape error, which parse_journal wraps as
 * JournalInvalid. Only a document of the right shape reaches the schema and status checks and the
 * copying of members. That copying relies on the rules for presence and kind, so the two must
 * change together.
 */
#include "transaction/journal/journal.h"

#include <array>
#include <limits>
#include <utility>

#include "json/parser_message.h"
#include "json/strict_json.h"

namespace tarvo {
namespace {

constexpr JsonRule kText{.scalars = json_kinds({JsonKind::string})};
constexpr JsonRule kTextOrNull{.scalars = json_kinds({JsonKind::string, JsonKind::null})};
constexpr JsonRule kFlag{.scalars = json_kinds({JsonKind::boolean})};
// The bound applies to the shape, not the version: schema 2 passes here and fails later as
// JournalSchemaStatus, while 4294967296 is already a shape error.
constexpr JsonRule kUnsigned32{.scalars = json_kinds({JsonKind::unsigned_integer}),
                               .unsigned_max = std::numeric_limits<std::uint32_t>::max()};
constexpr JsonRule kUnsigned64{.scalars = json_kinds({JsonKind::unsigned_integer})};

// A missing hash reads as null.
constexpr std::array<JsonMember, 4> kOpMembers = {{
    {"relative", true, &kText, "a string"},
    {"backup", true, &kFlag, "a boolean"},
    {"before_sha", false, &kTextOrNull, "a string or null"},
    {"after_sha", false, &kTextOrNull, "a string or null"},
}};
constexpr JsonRule kOp{.object = true, .members = kOpMembers};
// Each array element must satisfy kOp, which is why parse_journal can read op members without
// checking them.
constexpr JsonRule kOps{.items = &kOp};

constexpr std::array<JsonMember, 5> kJournalMembers = {{
    {"schema", true, &kUnsigned32, "an unsigned 32-bit integer"},
    {"status", true, &kText, "a string"},
    {"index", true, &kUnsigned64, "an unsigned 64-bit integer"},
    {"txn", true, &kText, "a string"},
    {"ops", true, &kOps, "an array of ops"},
}};
constexpr JsonRule kJournal{.object = true, .members = kJournalMembers};

std::string kind_text(const JsonFound& found) {
    switch (found.kind) {
        case JsonKind::null: return "null";
        case JsonKind::boolean: return "boolean";
        case JsonKind::negative_integer: return "negative integer";
        case JsonKind::unsigned_integer: return "unsigned integer";
        // The number is quoted as it was written, so a message can show a fraction such as 1.5.
        case JsonKind::other_number: return "number " + std::string(found.lexeme);
        case JsonKind::string: return "string";
        case JsonKind::object: return "object";
        case JsonKind::array: return "array";
    }
    return "value";
}

// The journal itself, or op n (the ops are the only objects in an array).
std::string object_text(const JsonObjectPlace& object) {
    return object.item ? "op " + std::to_string(*object.item) : "the journal";
}

class JournalWording final : public JsonWording {
public:
    std::string byte_order_mark() const override { return "byte-order mark before the journal object"; }
    std::string nul_byte() const override { return "NUL byte in the journal"; }
    std::string syntax(std::string_view parser_message) const override { return parser_message_text(parser_message); }
    // Builds the message from what was found, what was expected and where. A string as "backup" in
    // op 2 gives: invalid type: string, expected a boolean for "backup" in op 2. The expectation
    // is left out when an object or array was found, so an array as "txn" gives: invalid type:
    // array for "txn".
    std::string unexpected(const JsonFound& found, const JsonValuePlace& place) const override {
        const std::string what = "invalid type: " + kind_text(found);
        switch (place.holder) {
            case JsonValuePlace::Holder::document: return what + ", expected the journal object";
            case JsonValuePlace::Holder::item: return what + ", expected an op object";
            // Only this case goes on below, where place.member is dereferenced; the other two
            // places return without touching it.
            case JsonValuePlace::Holder::member: break;
        }
        const bool container = found.kind == JsonKind::object || found.kind == JsonKind::array;
        const std::string expected = container ? "" : ", expected " + std::string(place.member->description);
        // Members of the journal itself get no location; only those inside an op name it.
        const std::string in_op = place.object.item ? " in " + object_text(place.object) : "";
        return what + expected + " for \"" + std::string(place.member->name) + "\"" + in_op;
    }
    std::string unknown_member(std::string_view name, const JsonObjectPlace& object) const override {
        return "unknown member \"" + std::string(name) + "\" in " + object_text(object);
    }
    std::string repeated_member(std::string_view name, const JsonObjectPlace& object) const override {
        return "duplicate member \"" + std::string(name) + "\" in " + object_text(object);
    }
    std::string missing_member(std::string_view name, const JsonObjectPlace& object) const override {
        return "missing member \"" + std::string(name) + "\" in " + object_text(object);
    }
};

// A missing member and an explicit null both become nullopt. Any other value is read as a string,
// which kTextOrNull ensures beforehand.
std::optional<std::string> optional_text(const nlohmann::json& object, const char* name) {
    const auto value = object.find(name);
    if (value == object.end() || value->is_null()) return std::nullopt;
    return value->get<std::string>();
}

// Searches with journal_status_text, so reading and writing share one spelling and the match is
// exact, including case. A new status must be added to this list, or journals that carry it are
// refused as unknown.
std::optional<JournalStatus> status_from_text(std::string_view text) {
    for (JournalStatus status : {JournalStatus::applying, JournalStatus::completed, JournalStatus::rolled_back})
        if (journal_status_text(status) == text) return status;
    return std::nullopt;
}

}  // namespace

Result<Journal> parse_journal(std::string_view bytes) {
    // The rules are checked during this read, so syntax errors and shape errors both come back as
    // one failure to be wrapped.
    auto document = read_strict_json(bytes, kJournal, JournalWording{});
    if (!document) return failed(with_context<FailureCode::JournalInvalid>(std::move(document.error())));
    // The shape guarantees every member below, of the kind it is read as.
    const auto status = status_from_text(document->at("status").get<std::string>());
    // An unsupported schema and an unknown status share one failure code. The status is converted
    // first but judged only here, together with the schema.
    if (document->at("schema").get<std::uint64_t>() != kJournalSchema || !status)
        return failed(fail<FailureCode::JournalSchemaStatus>());
    Journal journal{*status, document->at("index").get<std::uint64_t>(), document->at("txn").get<std::string>(), {}};
    // Appending keeps the array's order, which matters because an op's position selects its
    // numbered files in the transaction folder.
    for (const nlohmann::json& op : document->at("ops"))
        journal.ops.push_back(Op{op.at("relative").get<std::string>(), op.at("backup").get<bool>(),
                                 optional_text(op, "before_sha"), optional_text(op, "after_sha")});
    return journal;
}

}  // namespace tarvo
