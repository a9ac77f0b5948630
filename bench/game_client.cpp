#include "game_client.h"

#include <zlib.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "game_like_content.h"
#include "history/cache.h"
#include "support/archives/grf_writer.h"

namespace bench {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kLooseSeedBase = 5'000'000;

void write_text(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

// Gigabytes of content are compressed at zlib's fastest level, which writes the inputs several
// times faster than the default level; what reads them inflates streams of either level alike.
std::string zlib_stream(const std::string& content) {
    std::string stream(compressBound(content.size()), '\0');
    uLongf length = stream.size();
    if (compress2(reinterpret_cast<Bytef*>(stream.data()), &length, reinterpret_cast<const Bytef*>(content.data()),
                  content.size(), Z_BEST_SPEED) != Z_OK)
        throw std::runtime_error("zlib cannot compress an entry");
    stream.resize(length);
    return stream;
}

// Compressed bytes over content bytes of game-like content.
double compressed_share() {
    const std::string sample = game_like_content(256 * 1024, 7);
    return static_cast<double>(zlib_stream(sample).size()) / static_cast<double>(sample.size());
}

std::string loose_file_name(int i) {
    std::array<char, 40> name{};
    std::snprintf(name.data(), name.size(), "texture/loose/file%04d.bmp", i);
    return name.data();
}

}  // namespace

std::string client_entry_name(int i) {
    std::array<char, 48> name{};
    std::snprintf(name.data(), name.size(), "data\\texture\\item\\%03d\\sprite%06d.spr", i % 100, i);
    return name.data();
}

std::string client_entry_content(int i, std::size_t mean_size) {
    const std::size_t size = mean_size / 2 + mean_size * static_cast<std::size_t>(i % 11) / 10;
    return game_like_content(size, static_cast<std::uint32_t>(i));
}

void write_client_base(const fs::path& game_dir) {
    write_text(game_dir / "DATA.INI", "[Data]\r\n0=main.grf\r\n");
    write_text(game_dir / "kelmon.exe", "MZ client program");
    write_text(game_dir / "Autopatch Tarvo.dat", tarvo::encode_cache(kClientHistoryIndex));
}

std::size_t write_game_client(const fs::path& game_dir, const ClientShape& shape) {
    if (!fs::create_directories(game_dir / "texture" / "loose"))
        throw std::runtime_error(game_dir.string() + " exists already");
    write_client_base(game_dir);
    const auto mean_size = static_cast<std::size_t>(static_cast<double>(shape.archive_bytes) /
                                                    static_cast<double>(shape.entries) / compressed_share());
    {
        std::ofstream out(game_dir / kClientArchiveName, std::ios::binary | std::ios::trunc);
        grf::test::GrfWriter writer(out);
        for (int i = 0; i < shape.entries; ++i) {
            const std::string content = client_entry_content(i, mean_size);
            writer.add({.name = client_entry_name(i),
                        .stream = zlib_stream(content),
                        .real_size = static_cast<std::uint32_t>(content.size())});
        }
        writer.finish();
        if (!out.flush()) throw std::runtime_error("cannot write the client's archive");
    }
    for (int i = 0; i < shape.loose_files; ++i)
        write_text(game_dir / loose_file_name(i),
                   game_like_content(shape.loose_file_size, kLooseSeedBase + static_cast<std::uint32_t>(i)));
    return mean_size;
}

}  // namespace bench
