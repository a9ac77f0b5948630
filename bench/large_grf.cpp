/*
 * Writes a GRF archive of equally sized entries through one reused buffer, refilled with
 * pseudo-random bytes for each entry. Entry names derive from the index alone, so callers can name
 * an entry without reading the archive.
 */
#include "large_grf.h"

#include <fstream>
#include <random>

#include "support/archives/grf_writer.h"

namespace bench {

std::string large_grf_entry_name(int i) { return "data\\model\\part" + std::to_string(i) + ".bin"; }

void write_large_grf(const std::filesystem::path& path, int entries) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    grf::test::GrfWriter writer(out);
    // The fixed seed makes each run write the same sequence of stored bytes.
    std::mt19937_64 random(1);
    std::string stored(kLargeGrfEntrySize, '\0');
    for (int i = 0; i < entries; ++i) {
        // Only validation looks at these entries: their stored bytes need not inflate.
        for (char& byte : stored) byte = static_cast<char>(random());
        writer.add({.name = large_grf_entry_name(i), .stream = stored, .real_size = kLargeGrfEntrySize});
    }
    writer.finish();
}

}  // namespace bench
