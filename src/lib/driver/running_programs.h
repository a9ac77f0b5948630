#pragma once
// The check that neither the client nor a launcher runs from the game folder.

#include <filesystem>

#include "failures/failure.h"

namespace tarvo {

// Fails with "PROCESS_ACTIVE: feche {name} antes de atualizar" when a watched program runs from
// inside the game folder, or from a place that cannot be read. A snapshot that cannot be taken
// is a bare OS error.
Status check_programs_closed(const std::filesystem::path& game_dir);

}  // namespace tarvo
