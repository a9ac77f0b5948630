#include "history/cache.h"

#include <nlohmann/json.hpp>

#include <optional>

namespace tarvo {
namespace {

constexpr std::string_view kMember = "last_patch_index";

// Accepts exactly one of the two shapes and records the first reason for refusing anything else.
// A callback answers false as soon as the input leaves the accepted shapes, which stops the parser
// there; the parser itself refuses malformed JSON and anything after the value.
class StrictCacheReader final : public nlohmann::json_sax<nlohmann::json> {
public:
    std::optional<std::uint64_t> index() const { return index_; }
    const std::string& refusal() const { return refusal_; }

    bool null() override { return refuse("null where an index was expected"); }
    bool boolean(bool) override { return refuse("boolean where an index was expected"); }
    bool number_integer(number_integer_t) override { return refuse("negative index"); }
    bool number_unsigned(number_unsigned_t value) override {
        if (container_ == Container::none) return refuse("bare number instead of an object or array");
        // Inside an object a second value needs a second member, which key() has refused already.
        if (index_) return refuse("array with more than one element");
        index_ = value;
        return true;
    }
    bool number_float(number_float_t, const string_t&) override {
        return refuse("index with a fraction or exponent, or above the 64-bit range");
    }
    bool string(string_t&) override { return refuse("string where an index was expected"); }
    bool binary(binary_t&) override { return refuse("binary value"); }

    bool start_object(std::size_t) override {
        if (container_ != Container::none) return refuse("nested value");
        container_ = Container::object;
        return true;
    }
    bool key(string_t& name) override {
        if (name != kMember) return refuse("member other than last_patch_index");
        if (member_seen_) return refuse("member last_patch_index repeated");
        member_seen_ = true;
        return true;
    }
    bool end_object() override {
        if (!index_) return refuse("member last_patch_index missing");
        return true;
    }
    bool start_array(std::size_t) override {
        if (container_ != Container::none) return refuse("nested value");
        container_ = Container::array;
        return true;
    }
    bool end_array() override {
        if (!index_) return refuse("empty array");
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
        return refuse(error.what());
    }

private:
    enum class Container { none, object, array };

    bool refuse(std::string reason) {
        if (refusal_.empty()) refusal_ = std::move(reason);
        return false;
    }

    Container container_ = Container::none;
    bool member_seen_ = false;
    std::optional<std::uint64_t> index_;
    std::string refusal_;
};

}  // namespace

Result<Cache> decode_cache(std::string_view bytes) {
    // The parser skips a leading byte order mark and stops at a NUL byte as if the text ended
    // there; neither belongs in a history file, so both are refused before it runs.
    if (bytes.starts_with("\xEF\xBB\xBF")) return failed(fail("byte order mark before the value"));
    if (bytes.find('\0') != std::string_view::npos) return failed(fail("NUL byte in the text"));
    StrictCacheReader reader;
    const bool accepted = nlohmann::json::sax_parse(bytes, &reader, nlohmann::json::input_format_t::json, true);
    if (!accepted || !reader.index()) {
        return failed(fail(reader.refusal().empty() ? std::string("not a history value") : reader.refusal()));
    }
    return Cache{*reader.index()};
}

std::string encode_cache(std::uint64_t last_patch_index) {
    return "{\"" + std::string(kMember) + "\":" + std::to_string(last_patch_index) + "}";
}

}  // namespace tarvo
