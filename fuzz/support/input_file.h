#pragma once
// The archive readers open files by path, so each fuzz input is written to one file of the
// process's own, which is reused for every input and removed when the process ends.

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace grf::fuzz {

// Writes the input to the process's input file and returns its path.
const std::filesystem::path& write_input_file(const std::uint8_t* data, std::size_t size);

}  // namespace grf::fuzz
