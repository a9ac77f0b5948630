/*
 * Converts between a history file's bytes and the one number it holds. Decoding gives the strict
 * reader a constant shape, kCache, and a CacheWording that turns a refusal into text. By the time
 * the number is taken out, the shape has already settled its kind, its range and its place.
 * Encoding builds the object form by hand, which decoding accepts again.
 */
#include "history/cache.h"

#include <array>

#include "json/strict_json.h"

namespace tarvo {
namespace {

constexpr std::string_view kLastPatchIndex = "last_patch_index";

// unsigned_max keeps its default, so every index from 0 to 18446744073709551615 passes.
// kCacheMembers and kCache hold this rule's address, so it must outlive them.
constexpr JsonRule kIndex{.scalars = json_kinds({JsonKind::unsigned_integer})};
constexpr std::array<JsonMember, 1> kCacheMembers = {{{kLastPatchIndex, true, &kIndex, {}}}};
// The object with its one member, or the member in position form: an array of exactly one index.
constexpr JsonRule kCache{.object = true,
                          .members = kCacheMembers,
                          .items = &kIndex,
                          .min_items = 1,
                          .max_items = 1,
                          .too_few_items = "empty array",
                          .too_many_items = "array with more than one element"};

// The history file has one value of interest, so its refusals name what was found instead of it.
class CacheWording final : public JsonWording {
public:
    std::string byte_order_mark() const override { return "byte order mark before the value"; }
    std::string nul_byte() const override { return "NUL byte in the text"; }
    std::string syntax(std::string_view parser_message) const override { return std::string(parser_message); }
    std::string unexpected(const JsonFound& found, const JsonValuePlace&) const override {
        switch (found.kind) {
            case JsonKind::null: return "null where an index was expected";
            case JsonKind::boolean: return "boolean where an index was expected";
            case JsonKind::negative_integer: return "negative index";
            // The index itself is refused only where an object or array was expected.
            case JsonKind::unsigned_integer: return "bare number instead of an object or array";
            // 18446744073709551616 ends here: it does not fit in 64 bits, so the parser delivers
            // it as a floating-point number.
            case JsonKind::other_number: return "index with a fraction or exponent, or above the 64-bit range";
            case JsonKind::string: return "string where an index was expected";
            // The top level takes both forms, so these two come only from the index's own place,
            // as in [[5]] or {"last_patch_index":{}}.
            case JsonKind::object:
            case JsonKind::array: break;
        }
        return "nested value";
    }
    std::string unknown_member(std::string_view, const JsonObjectPlace&) const override {
        return "member other than last_patch_index";
    }
    std::string repeated_member(std::string_view, const JsonObjectPlace&) const override {
        return "member last_patch_index repeated";
    }
    std::string missing_member(std::string_view, const JsonObjectPlace&) const override {
        return "member last_patch_index missing";
    }
};

}  // namespace

Result<Cache> decode_cache(std::string_view bytes) {
    const auto document = read_strict_json(bytes, kCache, CacheWording{});
    if (!document) return failed(document.error());
    // An accepted object has the member and an accepted array has exactly one item, so neither
    // at() can throw.
    const nlohmann::json& index = document->is_object() ? document->at(kLastPatchIndex) : document->at(0);
    return Cache{index.get<std::uint64_t>()};
}

std::string encode_cache(std::uint64_t last_patch_index) {
    return "{\"" + std::string(kLastPatchIndex) + "\":" + std::to_string(last_patch_index) + "}";
}

}  // namespace tarvo
