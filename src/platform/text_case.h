#pragma once
// Letter case of UTF-8 text by the Unicode rules.

#include <string>
#include <string_view>

namespace tarvo::platform {

// Every letter of the text in its lower-case form (invariant of the user's language).
// Ill-formed UTF-8 is replaced as by sanitize_utf8 first.
std::string lowercase_text(std::string_view utf8);

}  // namespace tarvo::platform
