#pragma once
// The staff program's command line: one command and its arguments.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "platform/program.h"

namespace tarvo::staff {

struct LogCommand {
    std::filesystem::path log_file;
    std::optional<std::filesystem::path> html_file;
};

struct CheckPatchCommand {
    std::filesystem::path patch_dir;
    std::optional<std::filesystem::path> client_dir;
};

struct ClientManifestCommand {
    std::filesystem::path client_dir;
    std::filesystem::path out_dir;
    std::uint64_t index = 0;
};

struct HelpCommand {};

using StaffCommand = std::variant<LogCommand, CheckPatchCommand, ClientManifestCommand, HelpCommand>;

// Reads the arguments after the program name. A rejected command line is a Portuguese sentence.
std::expected<StaffCommand, std::string> parse_staff_command(std::span<const platform::OsString> arguments);

}  // namespace tarvo::staff
