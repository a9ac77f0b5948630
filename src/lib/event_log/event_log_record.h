#pragma once
// The bytes of one event log record.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tarvo {

// The details of an event: a JSON object whose members are kept in byte order of their names.
using EventDetails = nlohmann::json::object_t;

// One record in compact JSON followed by a line feed. Members, in byte order of their names:
// "details", "elapsed_ms", "schema" (1), "stage", "utc_unix_ms", "version". Text that is not
// well-formed UTF-8 is written with U+FFFD in its place.
std::string format_event_record(std::string_view stage, EventDetails details, std::int64_t elapsed_ms,
                                std::uint64_t utc_unix_ms);

}  // namespace tarvo
