#pragma once
// A lenient look at one member of a JSON document, for files that are only inspected, never
// trusted: whatever the general parser accepts is read, and any form other than an object with
// that member as a string simply has no value for it.

#include <optional>
#include <string>
#include <string_view>

#include "failures/failure.h"

namespace tarvo {

// The text of `member` when the document is an object whose `member` is a string; nothing for
// any other JSON document. A text that is not JSON fails with the parser's message alone.
Result<std::optional<std::string>> loose_string_member(std::string_view bytes, std::string_view member);

}  // namespace tarvo
