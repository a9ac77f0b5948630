#pragma once
// The demo's client folder at its installed patch level.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace tarvo::demo {

// Where a file named as a patch names it ("System\itemInfo.lua") lies under the client folder.
std::filesystem::path client_path(const std::filesystem::path& folder, std::string_view name);

// The bytes of a launcher history file at that index.
std::string history_bytes(std::uint64_t index);

// Writes the client, its data.grf and both launchers' history files into an empty folder.
// Throws std::runtime_error when a file cannot be written.
void write_sample_client(const std::filesystem::path& folder);

}  // namespace tarvo::demo
