#pragma once
// DATA.INI, the client's list of GRF archives, read the way the engine needs it: which key of the
// "[data]" section names a given archive. The engine never writes this file.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "failures/failure.h"

namespace tarvo {

// The bytes of the game folder's "DATA.INI". A read error is the plain system error.
Result<std::string> read_data_ini(const std::filesystem::path& game_dir);

// The key (as written, trimmed) of the one "[data]" line whose value names `target` ignoring ASCII
// case; nothing when no line or more than one line matches. `text` must be valid UTF-8.
std::optional<std::string> find_grf_in_data_ini(std::string_view text, std::string_view target);

// The values (as written, trimmed) of every "[data]" line that the lookup above would consider, in
// the order of the file: the GRF archives the client reads. `text` must be valid UTF-8.
std::vector<std::string> list_grfs_in_data_ini(std::string_view text);

}  // namespace tarvo
