#pragma once
// The check, before a patch is worked on and again right before its commit, that the trusted
// history files still hold the index the run chose them with.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "failures/failure.h"

namespace tarvo {

// Every file of `names` (one or both history names, no repeats) must hold `expected_index`, and,
// when a `new_index` is given, that index must lie below it. Returns the index found; reads and
// changes nothing else.
Result<std::uint64_t> revalidate_histories(const std::filesystem::path& game_dir, const std::vector<std::string>& names,
                                           std::uint64_t expected_index, std::optional<std::uint64_t> new_index);

}  // namespace tarvo
