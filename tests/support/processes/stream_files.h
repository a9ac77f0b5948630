#pragma once
// The files behind a started program's standard streams, kept in its work folder.

#include <filesystem>

namespace tarvo::test {

inline std::filesystem::path input_file(const std::filesystem::path& work_folder) { return work_folder / "stdin.bin"; }
inline std::filesystem::path output_file(const std::filesystem::path& work_folder) {
    return work_folder / "stdout.bin";
}
inline std::filesystem::path error_file(const std::filesystem::path& work_folder) { return work_folder / "stderr.bin"; }

}  // namespace tarvo::test
