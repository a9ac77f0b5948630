#pragma once
// The program under test: where it is, what it prints first, and the files it leaves behind.
// TARVO_PROGRAM_RELATIVE_DIR and TARVO_PROGRAM_FILE_NAME name the program relative to the test
// program's own folder.

#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/program.h"
#include "platform/text.h"

namespace tarvo::test {

// What every run that gets past the command line prints first.
inline const std::string kBanner =
    "DARADAV TARVO 0.1.1 \xE2\x80\x94 atualizador independente\n"
    "Feche todos os clientes e launchers antes de continuar.\n";

// The repair run's confirmation question, up to where the answer is typed.
inline const std::string kConfirmation =
    "Digite ATUALIZAR para aplicar com backups. Mantenha jogo e launchers fechados.\n> ";

inline std::filesystem::path program_path() {
    const std::optional<std::filesystem::path> self = platform::own_executable_path();
    if (!self) throw std::runtime_error("this test cannot find its own executable");
    return (self->parent_path() / TARVO_PROGRAM_RELATIVE_DIR / TARVO_PROGRAM_FILE_NAME).lexically_normal();
}

// A command-line argument from UTF-8 text.
inline platform::OsString os(std::string_view text) { return platform::path_from_text(text).native(); }

inline std::vector<std::filesystem::path> files_below(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) files.push_back(entry.path());
    return files;
}

inline std::vector<std::string> lines_of(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
}

}  // namespace tarvo::test
