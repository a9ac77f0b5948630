#include "entry_hash_floor.h"

#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <string_view>
#include <vector>

#include "grf/reader/grf_archive.h"
#include "platform/sha256.h"

namespace bench {
namespace {

namespace fs = std::filesystem;

bool hash_entries(const fs::path& archive_path) {
    auto archive = grf::GrfArchive::open(archive_path);
    if (!archive) {
        std::printf("the floor cannot open %s\n", archive_path.c_str());
        return false;
    }
    std::ifstream in(archive_path, std::ios::binary);
    tarvo::platform::Sha256 digest;
    std::vector<char> stored;
    std::vector<Bytef> content;
    const grf::GrfTable& table = archive->entries();
    for (std::size_t i = 0; i < table.size(); ++i) {
        const grf::GrfRecord record = table.record(i);
        stored.resize(record.compressed_size);
        content.resize(record.real_size);
        in.seekg(static_cast<std::streamoff>(record.offset));
        in.read(stored.data(), static_cast<std::streamsize>(stored.size()));
        uLongf length = content.size();
        if (!in ||
            uncompress(content.data(), &length, reinterpret_cast<const Bytef*>(stored.data()), stored.size()) != Z_OK ||
            length != content.size()) {
            std::printf("the floor cannot inflate entry %zu\n", i);
            return false;
        }
        digest.update(std::string_view(reinterpret_cast<const char*>(content.data()), length));
        (void)digest.finish();
    }
    return true;
}

void hash_file(const fs::path& path, tarvo::platform::Sha256& digest, std::vector<char>& piece) {
    std::ifstream in(path, std::ios::binary);
    while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || in.gcount() > 0)
        digest.update(std::string_view(piece.data(), static_cast<std::size_t>(in.gcount())));
    (void)digest.finish();
}

}  // namespace

bool hash_client_on_one_core(const fs::path& game_dir, const fs::path& archive) {
    if (!hash_entries(archive)) return false;
    tarvo::platform::Sha256 digest;
    std::vector<char> piece(1 << 16);
    for (const auto& entry : fs::recursive_directory_iterator(game_dir))
        if (entry.is_regular_file() && entry.path() != archive) hash_file(entry.path(), digest, piece);
    return true;
}

}  // namespace bench
