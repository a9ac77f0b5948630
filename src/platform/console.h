#pragma once
// The console: what the program prints and the answers a person types.

#include <expected>
#include <string>
#include <string_view>

#include "platform/os_error.h"

namespace tarvo::platform {

// Makes the console show the program's output as UTF-8 (code page 65001 on Windows). The input
// code page is left alone. Does nothing where the console is UTF-8 already.
void set_console_output_utf8();

// Write every byte, unbuffered and unchanged (no line-end translation), so nothing waits in a
// buffer when the process ends or a question is asked.
std::expected<void, OsError> write_standard_output(std::string_view bytes);
std::expected<void, OsError> write_standard_error(std::string_view bytes);

// Reads one line from standard input, its line feed included when one was read. An empty result
// means end of input: nothing at all could be read. What a person typed at a Windows console
// arrives as UTF-8 whatever the input code page.
std::expected<std::string, OsError> read_standard_input_line();

// True when standard input is a valid handle that is an interactive console (a terminal), false
// when it is redirected from a file or pipe, or absent.
bool standard_input_is_console();

// True when standard output is an interactive console (a terminal), false when it goes to a file
// or pipe: progress lines are for a person watching, never for a file.
bool standard_output_is_console();

}  // namespace tarvo::platform
