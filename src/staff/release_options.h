#pragma once
// The command lines of the release commands: make-patch and publish.

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "platform/program.h"

namespace tarvo::staff {

struct MakePatchCommand {
    std::filesystem::path source_dir;
    std::filesystem::path output;
    // --into ARCHIVE.grf: a merging patch; --loose, or neither: loose files.
    std::optional<std::string> into;
    std::optional<std::filesystem::path> removal_list;
};

struct PublishCommand {
    std::filesystem::path server_dir;
    std::filesystem::path archive;
    // --key KEY.pem: the release is signed with it once the patch is published.
    std::optional<std::filesystem::path> key_file;
    // --reference CLIENT_DIR: the staff's reference client takes the patch and gives the manifest.
    std::optional<std::filesystem::path> reference_dir;
};

// The arguments after the command's name. A rejected command line is a Portuguese sentence.
std::expected<MakePatchCommand, std::string> parse_make_patch_command(std::span<const platform::OsString> arguments);
std::expected<PublishCommand, std::string> parse_publish_command(std::span<const platform::OsString> arguments);

}  // namespace tarvo::staff
