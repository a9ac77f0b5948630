#pragma once
// A game client folder as the whole-client check meets it: the client program, DATA.INI loading
// "main.grf", the launchers' history at kClientHistoryIndex, one GRF archive of game-like entries compressed as
// an archive holds them, and loose files of game-like content beside it.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace bench {

inline constexpr std::uint64_t kClientHistoryIndex = 100;
inline constexpr const char* kClientArchiveName = "main.grf";

struct ClientShape {
    int entries;
    // The archive's size on disk, about.
    std::uint64_t archive_bytes;
    int loose_files;
    std::size_t loose_file_size;
};

// The stored name of the archive's entry `i`.
std::string client_entry_name(int i);

// The content of entry `i` of an archive whose entries hold `mean_size` bytes on average: sizes
// from half to one and a half times that, the same bytes for the same arguments.
std::string client_entry_content(int i, std::size_t mean_size);

// The client program, DATA.INI and the launchers' history, in the existing folder `game_dir`.
void write_client_base(const std::filesystem::path& game_dir);

// Writes the whole client into the new folder `game_dir`; returns the mean size of the entries'
// content, chosen from how well the content compresses so that the archive comes to the size asked.
std::size_t write_game_client(const std::filesystem::path& game_dir, const ClientShape& shape);

}  // namespace bench
