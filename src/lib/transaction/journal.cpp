/*
 * Turns a Journal into JSON text and back. Writing lays the members out in a fixed order; reading
 * drives JournalReader, a state machine fed by the JSON library's parse events, which fills the
 * Journal member by member and stops at the first event out of place. Once the shape is accepted,
 * parse_journal judges the schema number and the status word. Both directions share the status
 * texts, while the member names the reader accepts are listed apart from those the writer uses, so
 * a change to the format must touch both.
 */
#include "transaction/journal.h"

#include <array>
#include <limits>
#include <nlohmann/json.hpp>

namespace tarvo {

std::string_view journal_status_text(JournalStatus status) {
    switch (status) {
        case JournalStatus::applying: return "applying";
        case JournalStatus::completed: return "completed";
        case JournalStatus::rolled_back: return "rolled_back";
    }
    // Reached only by a value outside the enumeration.
    return "applying";
}

namespace {

using OrderedJson = nlohmann::ordered_json;

// An absent hash is written as null, not left out; the reader turns both null and a missing member
// into an empty optional.
OrderedJson optional_text(const std::optional<std::string>& text) {
    return text ? OrderedJson(*text) : OrderedJson(nullptr);
}

// Searches the writer's own texts, so the two directions cannot disagree. A new status must be
// added to this list, or journals carrying it are refused.
std::optional<JournalStatus> status_from_text(std::string_view text) {
    for (JournalStatus status : {JournalStatus::applying, JournalStatus::completed, JournalStatus::rolled_back})
        if (journal_status_text(status) == text) return status;
    return std::nullopt;
}

}  // namespace

// ordered_json keeps members in insertion order, where plain json would sort them by name. The
// library's dump throws when a string is not valid UTF-8.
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
    root["schema"] = JOURNAL_SCHEMA;
    root["status"] = journal_status_text(journal.status);
    root["index"] = journal.index;
    root["txn"] = journal.txn;
    root["ops"] = std::move(ops);
    return root.dump(2);
}

namespace {

using Json = nlohmann::json;

// Members of the journal object and of an op object, in file order.
enum class JournalMember { schema, status, index, txn, ops };
enum class OpMember { relative, backup, before_sha, after_sha };
// Positions here are cast straight to JournalMember and OpMember, so each array must keep the
// order of its enumeration.
constexpr std::array<std::string_view, 5> JOURNAL_MEMBERS = {"schema", "status", "index", "txn", "ops"};
constexpr std::array<std::string_view, 4> OP_MEMBERS = {"relative", "backup", "before_sha", "after_sha"};

template <std::size_t N>
std::optional<std::size_t> member_position(const std::array<std::string_view, N>& names, std::string_view key) {
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == key) return i;
    return std::nullopt;
}

// Builds a journal from the reader's events and refuses, at the first event that does not fit,
// anything that is not exactly the journal's shape. The reader stops as soon as a callback
// returns false, so nothing after the first fault is looked at.
class JournalReader {
public:
    bool null() { return scalar("null", Value::null); }
    // Like the other scalar callbacks that carry a usable value, this parks it in a scratch field
    // first; scalar() then moves it into the journal only if its kind suits the current member.
    bool boolean(bool value) {
        boolean_ = value;
        return scalar("boolean", Value::boolean);
    }
    // The library reports non-negative integers through number_unsigned, so what arrives here has
    // a minus sign, fits no member, and its value can be dropped.
    bool number_integer(Json::number_integer_t) { return scalar("negative integer", Value::negative); }
    bool number_unsigned(Json::number_unsigned_t value) {
        unsigned_ = value;
        return scalar("unsigned integer", Value::unsigned_number);
    }
    // Integers too large for 64 bits also arrive here, as floating point, and are therefore
    // refused by kind rather than rounded.
    bool number_float(Json::number_float_t, const Json::string_t& lexeme) {
        return scalar("number " + lexeme, Value::other_number);
    }
    bool string(Json::string_t& value) {
        string_ = std::move(value);
        return scalar("string", Value::text);
    }
    bool binary(Json::binary_t&) { return refuse("binary value"); }

    bool start_object(std::size_t) {
        if (state_ == State::start) {
            state_ = State::journal_key;
            return true;
        }
        if (state_ == State::ops_item) {
            // Both are reset for each op: without this, an op lacking "before_sha" or "after_sha"
            // could inherit traces of the previous one, and its members would count as duplicates.
            op_ = Op{};
            op_seen_ = {};
            state_ = State::op_key;
            return true;
        }
        return refuse_value("object");
    }

    // Keys occur only inside the journal object or an op object, so any state other than
    // journal_key means an op.
    bool key(Json::string_t& name) {
        if (state_ == State::journal_key) {
            const auto position = member_position(JOURNAL_MEMBERS, name);
            if (!position) return fault("unknown member \"" + name + "\" in the journal");
            if (journal_seen_[*position]) return fault("duplicate member \"" + name + "\" in the journal");
            journal_seen_[*position] = true;
            journal_member_ = static_cast<JournalMember>(*position);
            state_ = State::journal_value;
            return true;
        }
        const auto position = member_position(OP_MEMBERS, name);
        // The op being read is not in the list yet, so the list's size is its zero-based position:
        // a fault in the third op reads "in op 2".
        if (!position) return fault("unknown member \"" + name + "\" in op " + std::to_string(journal_.ops.size()));
        if (op_seen_[*position])
            return fault("duplicate member \"" + name + "\" in op " + std::to_string(journal_.ops.size()));
        op_seen_[*position] = true;
        op_member_ = static_cast<OpMember>(*position);
        state_ = State::op_value;
        return true;
    }

    bool end_object() {
        if (state_ == State::op_key) {
            // The two hashes may be missing; "relative" and "backup" may not.
            for (OpMember required : {OpMember::relative, OpMember::backup})
                if (!op_seen_[static_cast<std::size_t>(required)])
                    return fault("missing member \"" + std::string(OP_MEMBERS[static_cast<std::size_t>(required)]) +
                                 "\" in op " + std::to_string(journal_.ops.size()));
            journal_.ops.push_back(std::move(op_));
            state_ = State::ops_item;
            return true;
        }
        // All five journal members are required: "{}" fails with "schema" named as missing.
        for (std::size_t i = 0; i < JOURNAL_MEMBERS.size(); ++i)
            if (!journal_seen_[i]) return fault("missing member \"" + std::string(JOURNAL_MEMBERS[i]) + "\" in the journal");
        state_ = State::done;
        return true;
    }

    bool start_array(std::size_t) {
        if (state_ == State::journal_value && journal_member_ == JournalMember::ops) {
            state_ = State::ops_item;
            return true;
        }
        return refuse_value("array");
    }

    // Only the "ops" array can have been opened, since start_array refuses the others, so the
    // reader goes back to the journal's members.
    bool end_array() {
        state_ = State::journal_key;
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
        // The reader's own text without its "[json.exception...] " tag.
        std::string_view text = error.what();
        if (const auto end = text.find("] "); text.starts_with('[') && end != std::string_view::npos)
            text.remove_prefix(end + 2);
        return fault(std::string(text));
    }

    const std::optional<std::string>& fault_text() const { return fault_; }
    std::uint64_t schema() const { return schema_; }
    const std::string& status() const { return status_; }
    // Moves the journal out, so it is to be called once, after a successful parse.
    Journal take_journal() { return std::move(journal_); }

private:
    // A key moves journal_key to journal_value, and its value moves it back. The value of "ops"
    // leads to ops_item instead, where each op runs through op_key and op_value and returns to
    // ops_item; the end of the array leads back to journal_key, and the end of the journal to
    // done.
    enum class State { start, journal_key, journal_value, ops_item, op_key, op_value, done };
    enum class Value { null, boolean, negative, unsigned_number, other_number, text };

    // Keeps the first fault, the one that explains the refusal. Returning false lets callbacks end
    // with "return fault(...)", which stops the reader.
    bool fault(std::string text) {
        if (!fault_) fault_ = std::move(text);
        return false;
    }

    bool refuse(const std::string& what) { return fault("unexpected " + what); }

    // A value where the journal's shape has none, or of the wrong type for its member.
    bool refuse_value(const std::string& what) {
        // The state tells which member the value belonged to. A string for "index" gives: invalid
        // type: string, expected an unsigned 64-bit integer for "index".
        if (state_ == State::journal_value)
            return fault("invalid type: " + what + " for \"" +
                         std::string(JOURNAL_MEMBERS[static_cast<std::size_t>(journal_member_)]) + "\"");
        if (state_ == State::op_value)
            return fault("invalid type: " + what + " for \"" +
                         std::string(OP_MEMBERS[static_cast<std::size_t>(op_member_)]) + "\" in op " +
                         std::to_string(journal_.ops.size()));
        if (state_ == State::start) return fault("invalid type: " + what + ", expected the journal object");
        return fault("invalid type: " + what + ", expected an op object");
    }

    bool scalar(const std::string& what, Value value) {
        if (state_ == State::journal_value) return journal_value(what, value);
        if (state_ == State::op_value) return op_value(what, value);
        return refuse_value(what);
    }

    bool journal_value(const std::string& what, Value value) {
        switch (journal_member_) {
            case JournalMember::schema:
                // The kind is tested first, because unsigned_ holds this value only when the kind
                // is unsigned_number. 4294967296 is refused here; a smaller but wrong schema
                // passes and is refused by parse_journal.
                if (value != Value::unsigned_number || unsigned_ > std::numeric_limits<std::uint32_t>::max())
                    return refuse_value(what + ", expected an unsigned 32-bit integer");
                schema_ = unsigned_;
                break;
            case JournalMember::index:
                if (value != Value::unsigned_number) return refuse_value(what + ", expected an unsigned 64-bit integer");
                journal_.index = unsigned_;
                break;
            case JournalMember::status:
                if (value != Value::text) return refuse_value(what + ", expected a string");
                // Any string is taken here; parse_journal decides whether it is a known status.
                status_ = std::move(string_);
                break;
            case JournalMember::txn:
                if (value != Value::text) return refuse_value(what + ", expected a string");
                journal_.txn = std::move(string_);
                break;
            case JournalMember::ops: return refuse_value(what + ", expected an array of ops");
        }
        state_ = State::journal_key;
        return true;
    }

    bool op_value(const std::string& what, Value value) {
        switch (op_member_) {
            case OpMember::relative:
                if (value != Value::text) return refuse_value(what + ", expected a string");
                op_.relative = std::move(string_);
                break;
            case OpMember::backup:
                if (value != Value::boolean) return refuse_value(what + ", expected a boolean");
                op_.backup = boolean_;
                break;
            case OpMember::before_sha:
            case OpMember::after_sha: {
                if (value != Value::text && value != Value::null) return refuse_value(what + ", expected a string or null");
                auto& target = op_member_ == OpMember::before_sha ? op_.before_sha : op_.after_sha;
                // For null nothing is assigned: the target is still empty from the reset in
                // start_object.
                if (value == Value::text) target = std::move(string_);
                break;
            }
        }
        state_ = State::op_key;
        return true;
    }

    State state_ = State::start;
    Journal journal_;
    std::uint64_t schema_ = 0;
    std::string status_;
    // The braces start every flag at false, which the duplicate and missing member checks rely on.
    std::array<bool, JOURNAL_MEMBERS.size()> journal_seen_{};
    JournalMember journal_member_ = JournalMember::schema;
    Op op_;
    std::array<bool, OP_MEMBERS.size()> op_seen_{};
    OpMember op_member_ = OpMember::relative;
    bool boolean_ = false;
    std::uint64_t unsigned_ = 0;
    std::string string_;
    std::optional<std::string> fault_;
};

}  // namespace

Result<Journal> parse_journal(std::string_view bytes) {
    // The general reader skips a leading byte-order mark, and takes a NUL byte for the end of the
    // text, so that anything after one would go unread; a journal is plain JSON with neither.
    if (bytes.starts_with("\xEF\xBB\xBF"))
        return failed(with_context<FailureCode::JournalInvalid>(fail("byte-order mark before the journal object")));
    if (bytes.find('\0') != std::string_view::npos)
        return failed(with_context<FailureCode::JournalInvalid>(fail("NUL byte in the journal")));
    JournalReader reader;
    // The last two arguments make the parse strict: text after the journal object is an error, and
    // so are comments.
    const bool parsed = Json::sax_parse(bytes, &reader, nlohmann::detail::input_format_t::json, true, false);
    if (!parsed || reader.fault_text()) {
        const std::string text = reader.fault_text().value_or("the journal could not be read");
        return failed(with_context<FailureCode::JournalInvalid>(fail(text)));
    }
    const auto status = status_from_text(reader.status());
    // A well-formed journal with another schema or an unknown status gets its own failure code,
    // apart from JournalInvalid for a broken shape.
    if (reader.schema() != JOURNAL_SCHEMA || !status) return failed(fail<FailureCode::JournalSchemaStatus>());
    Journal journal = reader.take_journal();
    // The reader leaves the status as text, so the journal it hands over lacks its real status
    // until this line.
    journal.status = *status;
    return journal;
}

}  // namespace tarvo
