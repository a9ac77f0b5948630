#pragma once
// One question on the console, one answer.

#include <string>
#include <string_view>

#include "failures/failure.h"

namespace tarvo {

// Writes `text`, a line break and "> " to standard output (a failed write is ignored) and reads one
// line from standard input.
// Returns the line without its leading and trailing white space (Unicode white space). End of
// input fails with "INPUT_CLOSED"; a read error fails with the bare OS error.
Result<std::string> prompt_line(std::string_view text);

// The answer a line read from the console gives: ill-formed UTF-8 replaced by U+FFFD, then
// without leading and trailing Unicode white space.
std::string prompt_answer(std::string_view line);

}  // namespace tarvo
