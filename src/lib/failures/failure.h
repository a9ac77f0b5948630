#pragma once
// The one error value of the system: a chain of links, outermost first.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "platform/os_error.h"

namespace tarvo {

// One link of a failure chain: a code (with or without detail), a component's message, an I/O
// condition, or an operating-system error (which also carries its code).
struct FailureLink {
    std::string text;
    std::optional<std::int32_t> os_code;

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

template <typename T>
using Result = std::expected<T, Failure>;
using Status = std::expected<void, Failure>;

// A failure of one link: a code, a code with its detail, or a component's message.
Failure fail(std::string text);
// A failure of one operating-system link, without a code of its own.
Failure fail_os(platform::OsError error);
// The link text of an OS error: "{message} (os error {code})".
FailureLink os_error_link(platform::OsError error);

// A new failure whose outermost link is `text`, followed by the cause's links.
Failure with_context(Failure cause, std::string text);
Failure with_context(platform::OsError cause, std::string text);

std::string full_text(const Failure& failure);
std::string outer_text(const Failure& failure);
std::vector<std::string> error_chain(const Failure& failure);
std::vector<std::int32_t> os_codes(const Failure& failure);

// Shorthand for the common `return std::unexpected(fail(...))`.
inline std::unexpected<Failure> failed(Failure failure) { return std::unexpected(std::move(failure)); }

}  // namespace tarvo
