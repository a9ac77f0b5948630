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
#include "release_options.h"

namespace tarvo::staff {

struct LogCommand {
    std::filesystem::path log_file;
    std::optional<std::filesystem::path> html_file;
};

struct CheckPatchCommand {
    std::filesystem::path patch_dir;
    std::optional<std::filesystem::path> client_dir;
};

struct KeygenCommand {
    std::filesystem::path key_file;
};

struct SignCommand {
    std::filesystem::path server_dir;
    std::filesystem::path key_file;
};

struct ClientManifestCommand {
    std::filesystem::path client_dir;
    std::filesystem::path out_dir;
    std::uint64_t index = 0;
};

struct HelpCommand {};

using StaffCommand = std::variant<LogCommand, CheckPatchCommand, HelpCommand, MakePatchCommand, PublishCommand,
                                  KeygenCommand, SignCommand, ClientManifestCommand>;

// Reads the arguments after the program name. A rejected command line is a Portuguese sentence.
std::expected<StaffCommand, std::string> parse_staff_command(std::span<const platform::OsString> arguments);

}  // namespace tarvo::staff
