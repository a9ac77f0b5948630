#pragma once
// What every seed generator shares: its command line (the corpus folder) and writing seeds.

#include <filesystem>
#include <string_view>

#include "grf/common/bytes.h"

namespace grf::fuzz {

// Writes one seed file into the corpus folder.
void write_seed(const std::filesystem::path& corpus, std::string_view name, const Bytes& bytes);
void write_seed(const std::filesystem::path& corpus, std::string_view name, std::string_view text);

// Runs a generator's body with the corpus folder named on the command line (created if needed);
// returns the process exit code.
int run_seed_generator(int argc, char** argv, void (*generate)(const std::filesystem::path& corpus));

}  // namespace grf::fuzz
