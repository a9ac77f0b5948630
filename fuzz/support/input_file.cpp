/*
 * Puts fuzz input into a real file for code that reads from a path. One temporary file per process
 * is overwritten by each call and removed at exit, so a returned path shows only the latest input.
 */
#include "input_file.h"

#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

namespace grf::fuzz {
namespace {

struct InputFile {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("archive-fuzz-input-" + std::to_string(std::random_device{}()));

    ~InputFile() {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
};

}  // namespace

const std::filesystem::path& write_input_file(const std::uint8_t* data, std::size_t size) {
    static const InputFile file;
    // Truncation matters when an input is shorter than the one before, whose tail would otherwise
    // remain.
    std::ofstream stream(file.path, std::ios::binary | std::ios::trunc);
    stream.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!stream.flush()) throw std::runtime_error("cannot write the fuzz input file");
    return file.path;
}

}  // namespace grf::fuzz
