#pragma once
// UTF-16 <-> UTF-8 for the Windows backend only.

#include <string>
#include <string_view>

namespace tarvo::platform::windows {

// Unpaired surrogates become U+FFFD.
std::string to_utf8(std::wstring_view wide);
// Exact conversion; returns false when the text holds unpaired surrogates.
bool to_utf8_exact(std::wstring_view wide, std::string& out);
std::wstring to_wide(std::string_view utf8);

}  // namespace tarvo::platform::windows
