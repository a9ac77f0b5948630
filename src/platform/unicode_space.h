#pragma once
// Trimming and splitting UTF-8 text at Unicode white space (the White_Space property).

#include <string_view>
#include <vector>

namespace tarvo::platform {

// The text without white space at either end. Bytes that are not well-formed UTF-8 are not white
// space and are kept.
std::string_view trim_unicode_space(std::string_view text);

// The pieces of the text between runs of white space; none for text that is all white space.
std::vector<std::string_view> split_unicode_space(std::string_view text);

}  // namespace tarvo::platform
