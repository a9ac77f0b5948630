#pragma once
// A strict reader for JSON documents whose shape is known in advance. It reads exactly one value
// followed only by white space and stops at the first thing the shape does not allow: a leading
// byte-order mark, a NUL byte, a member that is unknown, repeated or missing, a value of the wrong
// kind or out of range, a container deeper than the shape goes, or an array of the wrong length.
// Each reader words its own refusals.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "failures/failure.h"

namespace tarvo {

// The kind of a value as the reader meets it. A number with a fraction or an exponent, or an
// integer beyond the 64-bit range, is an `other_number`.
enum class JsonKind { null, boolean, negative_integer, unsigned_integer, other_number, string, object, array };

// A set of scalar kinds.
using JsonKinds = unsigned;
constexpr JsonKinds json_kinds(std::initializer_list<JsonKind> kinds) {
    JsonKinds set = 0;
    for (const JsonKind kind : kinds) set |= 1u << static_cast<unsigned>(kind);
    return set;
}

struct JsonRule;

struct JsonMember {
    std::string_view name;
    bool required = true;
    const JsonRule* rule = nullptr;
    // How messages describe the value it takes ("a string"); empty when no message needs it.
    std::string_view description;
};

// What one value may be. A value may be allowed several forms (an object or an array, say); any
// form not allowed here is refused, which also bounds how deep the document nests.
struct JsonRule {
    JsonKinds scalars = 0;
    // The largest unsigned integer taken.
    std::uint64_t unsigned_max = std::numeric_limits<std::uint64_t>::max();
    // An object with these members and no others.
    bool object = false;
    std::span<const JsonMember> members{};
    // An array whose items each follow `items`, with as many items as the limits allow.
    const JsonRule* items = nullptr;
    std::size_t min_items = 0;
    std::size_t max_items = std::numeric_limits<std::size_t>::max();
    // The refusals of an array with too few or too many items.
    std::string_view too_few_items{};
    std::string_view too_many_items{};
};

// A value that the shape does not allow.
struct JsonFound {
    JsonKind kind;
    // The number as written, for an `other_number`.
    std::string_view lexeme;
};

// The object that holds a member.
struct JsonObjectPlace {
    // Its position in the array that holds it; none when it is not an array's item.
    std::optional<std::size_t> item;
};

// Where a refused value stands: the whole document, a member's value or an array's item.
struct JsonValuePlace {
    enum class Holder { document, member, item };
    Holder holder = Holder::document;
    // For a member's value: the member and the object that holds it.
    const JsonMember* member = nullptr;
    JsonObjectPlace object;
};

// The texts of one reader's refusals.
class JsonWording {
public:
    virtual ~JsonWording() = default;
    virtual std::string byte_order_mark() const = 0;
    virtual std::string nul_byte() const = 0;
    // The general parser's own message, for text that is not JSON at all.
    virtual std::string syntax(std::string_view parser_message) const = 0;
    virtual std::string unexpected(const JsonFound& found, const JsonValuePlace& place) const = 0;
    virtual std::string unknown_member(std::string_view name, const JsonObjectPlace& object) const = 0;
    virtual std::string repeated_member(std::string_view name, const JsonObjectPlace& object) const = 0;
    virtual std::string missing_member(std::string_view name, const JsonObjectPlace& object) const = 0;
};

// The document as a value that follows `shape`, or a failure of one link: the wording of the
// first refusal met in reading order.
Result<nlohmann::json> read_strict_json(std::string_view bytes, const JsonRule& shape, const JsonWording& wording);

}  // namespace tarvo
