#include "json/strict_json.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace tarvo {
namespace {

using Json = nlohmann::json;

bool allows(const JsonRule& rule, JsonKind kind) { return (rule.scalars & json_kinds({kind})) != 0; }

// Follows the parser's events against the shape and records the first refusal. A callback that
// answers false stops the parser at once, so nothing after the first fault is looked at.
class StrictHandler final : public nlohmann::json_sax<Json> {
public:
    StrictHandler(const JsonRule& shape, const JsonWording& wording) : shape_(shape), wording_(wording) {}

    std::string take_refusal() { return std::move(refusal_).value_or(std::string()); }
    Json take_document() { return std::move(document_); }

    bool null() override { return scalar(JsonFound{JsonKind::null, {}}, Json(nullptr)); }
    bool boolean(bool value) override { return scalar(JsonFound{JsonKind::boolean, {}}, Json(value)); }
    bool number_integer(number_integer_t value) override {
        return scalar(JsonFound{JsonKind::negative_integer, {}}, Json(value));
    }
    bool number_unsigned(number_unsigned_t value) override {
        return scalar(JsonFound{JsonKind::unsigned_integer, {}}, Json(value));
    }
    bool number_float(number_float_t value, const string_t& lexeme) override {
        return scalar(JsonFound{JsonKind::other_number, lexeme}, Json(value));
    }
    bool string(string_t& value) override { return scalar(JsonFound{JsonKind::string, {}}, Json(std::move(value))); }
    // JSON text has no binary values; only the binary formats of the parser produce them.
    bool binary(binary_t&) override { return refuse("binary value"); }

    bool start_object(std::size_t) override {
        const JsonRule& rule = expected_rule();
        if (!rule.object) return refuse(wording_.unexpected(JsonFound{JsonKind::object, {}}, place()));
        return open(rule, Json::object());
    }
    bool key(string_t& name) override {
        Frame& frame = frames_.back();
        const auto member = std::ranges::find(frame.rule->members, std::string_view(name), &JsonMember::name);
        if (member == frame.rule->members.end()) return refuse(wording_.unknown_member(name, frame.object_place()));
        const auto position = static_cast<std::size_t>(member - frame.rule->members.begin());
        if (frame.seen[position]) return refuse(wording_.repeated_member(name, frame.object_place()));
        frame.seen[position] = true;
        frame.member = &*member;
        return true;
    }
    bool end_object() override {
        const Frame& frame = frames_.back();
        for (std::size_t i = 0; i < frame.rule->members.size(); ++i)
            if (frame.rule->members[i].required && !frame.seen[i])
                return refuse(wording_.missing_member(frame.rule->members[i].name, frame.object_place()));
        return close();
    }
    bool start_array(std::size_t) override {
        const JsonRule& rule = expected_rule();
        if (!rule.items) return refuse(wording_.unexpected(JsonFound{JsonKind::array, {}}, place()));
        return open(rule, Json::array());
    }
    bool end_array() override {
        const Frame& frame = frames_.back();
        if (frame.items < frame.rule->min_items) return refuse(std::string(frame.rule->too_few_items));
        return close();
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
        return refuse(wording_.syntax(error.what()));
    }

private:
    // An open object or array.
    struct Frame {
        const JsonRule* rule;
        Json* value;
        // An object: its members seen so far, the one whose value comes next, and its position
        // in the array that holds it.
        std::vector<bool> seen;
        const JsonMember* member = nullptr;
        std::optional<std::size_t> item;
        // An array: the number of its items so far.
        std::size_t items = 0;

        JsonObjectPlace object_place() const { return JsonObjectPlace{item}; }
    };

    bool refuse(std::string text) {
        if (!refusal_) refusal_ = std::move(text);
        return false;
    }

    // The rule of the value that comes next. The parser delivers nothing after the document's
    // one value, so outside every container that is the document's rule.
    const JsonRule& expected_rule() const {
        if (frames_.empty()) return shape_;
        const Frame& frame = frames_.back();
        return frame.value->is_object() ? *frame.member->rule : *frame.rule->items;
    }

    JsonValuePlace place() const {
        if (frames_.empty()) return {};
        const Frame& frame = frames_.back();
        if (frame.value->is_object())
            return JsonValuePlace{JsonValuePlace::Holder::member, frame.member, frame.object_place()};
        return JsonValuePlace{JsonValuePlace::Holder::item, nullptr, {}};
    }

    // Counts an array's new item against its limit; the kind of the item was checked first.
    bool count_item() {
        if (frames_.empty() || !frames_.back().value->is_array()) return true;
        Frame& frame = frames_.back();
        if (frame.items == frame.rule->max_items) return refuse(std::string(frame.rule->too_many_items));
        ++frame.items;
        return true;
    }

    // Where the next value goes.
    Json& slot() {
        if (frames_.empty()) return document_;
        Frame& frame = frames_.back();
        if (frame.value->is_object()) return (*frame.value)[std::string(frame.member->name)];
        frame.value->push_back(nullptr);
        return frame.value->back();
    }

    bool scalar(const JsonFound& found, Json value) {
        const JsonRule& rule = expected_rule();
        const bool in_range =
            found.kind != JsonKind::unsigned_integer || value.get<std::uint64_t>() <= rule.unsigned_max;
        if (!allows(rule, found.kind) || !in_range) return refuse(wording_.unexpected(found, place()));
        if (!count_item()) return false;
        slot() = std::move(value);
        return true;
    }

    bool open(const JsonRule& rule, Json empty) {
        if (!count_item()) return false;
        std::optional<std::size_t> item;
        if (!frames_.empty() && frames_.back().value->is_array()) item = frames_.back().items - 1;
        Json& value = slot();
        value = std::move(empty);
        frames_.push_back(Frame{&rule, &value, std::vector<bool>(rule.members.size()), nullptr, item, 0});
        return true;
    }

    bool close() {
        frames_.pop_back();
        return true;
    }

    const JsonRule& shape_;
    const JsonWording& wording_;
    std::vector<Frame> frames_;
    Json document_;
    std::optional<std::string> refusal_;
};

}  // namespace

Result<nlohmann::json> read_strict_json(std::string_view bytes, const JsonRule& shape, const JsonWording& wording) {
    // The general parser skips a leading byte-order mark and takes a NUL byte for the end of the
    // text; neither belongs in a strict document, so both are refused before it runs.
    if (bytes.starts_with("\xEF\xBB\xBF")) return failed(fail(wording.byte_order_mark()));
    if (bytes.find('\0') != std::string_view::npos) return failed(fail(wording.nul_byte()));
    StrictHandler handler(shape, wording);
    const bool accepted = Json::sax_parse(bytes, &handler, Json::input_format_t::json, true, false);
    if (!accepted) return failed(fail(handler.take_refusal()));
    return handler.take_document();
}

}  // namespace tarvo
