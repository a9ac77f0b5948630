#pragma once
// The one error value of the system: a chain of links, outermost first.

#include <concepts>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "failures/failure_codes.h"
#include "platform/os_error.h"

namespace tarvo {

// Where an operating-system error happened: the failing call of the file layer by its short name
// ("open_read", "rename", ...) and the path it was made on. Staff read it in the log; it is not
// part of any text the user sees.
struct OsSite {
    std::string operation;       // empty when the call is unknown
    std::filesystem::path path;  // empty when the call has none

    friend bool operator==(const OsSite&, const OsSite&) = default;
};

// One link of a failure chain: a code (with or without detail), a component's message, an I/O
// condition, or an operating-system error (which also carries its code and where it happened).
struct FailureLink {
    std::string text;
    std::optional<std::int32_t> os_code;
    // The code the text begins with; absent for OS errors and component messages.
    std::optional<FailureCode> code;
    // For an operating-system error: the call and the path it failed on.
    OsSite os_site = {};

    friend bool operator==(const FailureLink&, const FailureLink&) = default;
};

class Failure {
public:
    // The chain must not be empty.
    explicit Failure(std::vector<FailureLink> links);

    const std::vector<FailureLink>& links() const { return links_; }

private:
    std::vector<FailureLink> links_;
};

// The value of an operation or its failure. Ignoring one does not build (the build turns the
// unused-result warning into an error): every failure is handled or passed on, and one dropped on
// purpose is cast to void beside a comment that says why.
template <typename T>
class [[nodiscard]] Result : public std::expected<T, Failure> {
public:
    using std::expected<T, Failure>::expected;
};
using Status = Result<void>;

// The link of `code`: the code alone, or the code, ": " and its detail with the values in place.
FailureLink code_link(FailureCode code, std::initializer_list<std::string> values);

inline std::string detail_value(std::string_view value) { return std::string(value); }
inline std::string detail_value(std::integral auto value) { return std::to_string(value); }

// A failure of one code link; `values` fill the code's detail (failure_codes.h).
template <FailureCode code, typename... Values>
Failure fail(const Values&... values) {
    static_assert(code_takes_values(code, sizeof...(Values)), "the code's detail takes another number of values");
    return Failure({code_link(code, {detail_value(values)...})});
}
// A failure of one link holding a component's message.
Failure fail(std::string message);
// A failure of one operating-system link, without a code of its own.
Failure fail_os(const platform::OsError& error);
// The link of an OS error: the text "{message} (os error {code})", the code and where it happened.
FailureLink os_error_link(const platform::OsError& error);

// A new failure whose outermost link is `outer`, followed by the cause's links.
Failure with_context(Failure cause, FailureLink outer);
// The same with a link that holds a message rather than a code.
Failure with_context(Failure cause, std::string message);
Failure with_context(const platform::OsError& cause, std::string message);
template <FailureCode code, typename... Values>
Failure with_context(Failure cause, const Values&... values) {
    static_assert(code_takes_values(code, sizeof...(Values)), "the code's detail takes another number of values");
    return with_context(std::move(cause), code_link(code, {detail_value(values)...}));
}
template <FailureCode code, typename... Values>
Failure with_context(const platform::OsError& cause, const Values&... values) {
    return with_context<code>(fail_os(cause), values...);
}

std::string full_text(const Failure& failure);
std::string outer_text(const Failure& failure);
// The code of the outermost link, if it has one.
std::optional<FailureCode> outer_code(const Failure& failure);
std::vector<std::string> error_chain(const Failure& failure);
std::vector<std::int32_t> os_codes(const Failure& failure);
// Where each operating-system error happened, in chain order (one per code of os_codes).
std::vector<OsSite> os_sites(const Failure& failure);

// Shorthand for the common `return std::unexpected(fail(...))`.
inline std::unexpected<Failure> failed(Failure failure) { return std::unexpected(std::move(failure)); }

}  // namespace tarvo
