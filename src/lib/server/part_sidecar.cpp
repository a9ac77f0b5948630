/*
 * Converts a sidecar between its struct and its JSON bytes, and decides which texts may serve as
 * validators. Decoding has two layers: a rule table lets the strict reader enforce members, kinds
 * and the upper limit of the counts, then explicit checks cover what the table does not express,
 * such as how the two counts relate. Encoding checks nothing itself, so its caller must supply
 * values that decoding would accept.
 */
#include "server/part_sidecar.h"

#include <algorithm>
#include <array>

#include "json/strict_json.h"
#include "server/download.h"

namespace tarvo {
namespace {

constexpr std::size_t kMaxValidatorBytes = 256;
constexpr std::size_t kMaxUrlBytes = 2048;

// Shared by both counts, so 0 passes at this layer. That is legal for `bytes`, while
// decode_part_sidecar refuses it for `length`.
constexpr JsonRule kCount{.scalars = json_kinds({JsonKind::unsigned_integer}), .unsigned_max = kDownloadLengthLimit};
constexpr JsonRule kText{.scalars = json_kinds({JsonKind::string})};
// The last text of a row completes the message for a wrong kind, as in "part sidecar: bytes is not
// a byte count".
constexpr std::array<JsonMember, 4> kSidecarMembers = {{
    {"bytes", true, &kCount, "a byte count"},
    {"length", true, &kCount, "a byte count"},
    {"url", true, &kText, "a text"},
    {"validator", true, &kText, "a text"},
}};
constexpr JsonRule kSidecar{.object = true, .members = kSidecarMembers};

class SidecarWording final : public JsonWording {
public:
    std::string byte_order_mark() const override { return "part sidecar: byte order mark"; }
    std::string nul_byte() const override { return "part sidecar: NUL byte"; }
    std::string syntax(std::string_view parser_message) const override {
        return "part sidecar: " + std::string(parser_message);
    }
    std::string unexpected(const JsonFound&, const JsonValuePlace& place) const override {
        if (place.member == nullptr) return "part sidecar: not an object";
        return "part sidecar: " + std::string(place.member->name) + " is not " + std::string(place.member->description);
    }
    std::string unknown_member(std::string_view, const JsonObjectPlace&) const override {
        return "part sidecar: unknown member";
    }
    std::string repeated_member(std::string_view name, const JsonObjectPlace&) const override {
        return "part sidecar: member " + std::string(name) + " repeated";
    }
    std::string missing_member(std::string_view name, const JsonObjectPlace&) const override {
        return "part sidecar: member " + std::string(name) + " missing";
    }
};

// Space and DEL are excluded. Bytes from 0x80 up fail whether char is signed (they are negative)
// or unsigned (they exceed 0x7F).
bool visible_ascii(char c) { return c > 0x20 && c < 0x7F; }

}  // namespace

bool is_strong_etag(std::string_view text) {
    // The size test must come first: it keeps front() and back() off an empty text, and stops a
    // lone quote from counting as both the opening and the closing one. An empty tag, just two
    // quotes, passes.
    if (text.size() < 2 || text.size() > kMaxValidatorBytes || text.front() != '"' || text.back() != '"') return false;
    return std::ranges::all_of(text.substr(1, text.size() - 2), [](char c) { return visible_ascii(c) && c != '"'; });
}

bool is_usable_validator(std::string_view text) {
    if (is_strong_etag(text)) return true;
    if (text.empty() || text.size() > kMaxValidatorBytes || !visible_ascii(text.front()) || !visible_ascii(text.back()))
        return false;
    if (text.starts_with("W/")) return false;
    // Only the characters are checked; no date is parsed. Refusing quotes keeps a malformed tag
    // such as "abc without its closing quote from getting through as a date.
    return std::ranges::all_of(text, [](char c) { return (visible_ascii(c) || c == ' ') && c != '"'; });
}

Result<PartSidecar> decode_part_sidecar(std::string_view bytes) {
    if (bytes.size() > kMaxPartSidecarBytes) return failed(fail("part sidecar: too large"));
    const auto document = read_strict_json(bytes, kSidecar, SidecarWording{});
    if (!document) return failed(document.error());
    // The strict read has already established that all four members exist with the right kinds,
    // which at() and get() rely on. The values follow the field order of the struct, not the order
    // in the JSON; swapping the two counts would still compile.
    PartSidecar sidecar{document->at("url").get<std::string>(), document->at("length").get<std::uint64_t>(),
                        document->at("validator").get<std::string>(), document->at("bytes").get<std::uint64_t>()};
    if (sidecar.url.empty() || sidecar.url.size() > kMaxUrlBytes ||
        !std::ranges::all_of(sidecar.url, [](char c) { return visible_ascii(c); }))
        return failed(fail("part sidecar: url is not a URL"));
    if (sidecar.length == 0) return failed(fail("part sidecar: length is 0"));
    // Equal counts are accepted: 1000 of 1000 is a part whose bytes have all been flushed.
    if (sidecar.bytes > sidecar.length) return failed(fail("part sidecar: more bytes than the length"));
    if (!is_usable_validator(sidecar.validator)) return failed(fail("part sidecar: validator unusable"));
    return sidecar;
}

// dump() adds the surrounding quotes and escapes those inside, so the quotes that belong to an
// entity tag survive the round trip.
std::string encode_part_sidecar(const PartSidecar& sidecar) {
    // Member order and form are fixed; the texts are checked ASCII, so dumping them cannot fail.
    return "{\"bytes\":" + std::to_string(sidecar.bytes) + ",\"length\":" + std::to_string(sidecar.length) +
           ",\"url\":" + nlohmann::json(sidecar.url).dump() +
           ",\"validator\":" + nlohmann::json(sidecar.validator).dump() + "}";
}

}  // namespace tarvo
