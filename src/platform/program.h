#pragma once
// The running program itself: its arguments, its executable file and its process id.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace tarvo::platform {

// One process argument exactly as the system handed it over: UTF-16 on Windows, bytes elsewhere,
// not necessarily valid Unicode.
using OsString = std::filesystem::path::string_type;

// The program's own entry, called by the platform's process entry with the arguments after the
// program name; its result is the process exit code. Defined by the program, not by this layer.
int program_main(std::vector<OsString> arguments);

// The full path of the program's own executable file, or nothing when the system cannot say.
std::optional<std::filesystem::path> own_executable_path();

std::uint32_t current_process_id();

}  // namespace tarvo::platform
