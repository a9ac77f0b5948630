// Seeds for integrity_fuzz: integrity lists, well formed and not.

#include <zlib.h>

#include <cstdio>
#include <string>

#include "seed_folder.h"
#include "support/archives/thor_writer.h"

namespace {

// Gives the CRC-32 as exactly eight lower-case hex digits, padded with zeros on the left, so the
// digits and the closing null fit the buffer.
std::string crc_of(const std::string& content) {
    const auto crc = crc32(0L, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size()));
    char digits[16];
    std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(crc));
    return digits;
}

// The rows mix bare and 0x-prefixed sums, LF and CR LF, and a name that is not UTF-8. Its sum of
// zero is the CRC-32 of empty content.
void generate(const std::filesystem::path& corpus) {
    // The entries that integrity_fuzz puts beside the list.
    const std::string rows =
        "a.txt=" + crc_of("alpha") + "\ndata\\b.txt=0x" + crc_of("bravo bravo") + "\r\ncaf\xE9=00000000\n";
    const std::pair<const char*, std::string> seeds[] = {
        {"passing", rows}, {"mismatch", "a.txt=00000000\n"}, {"duplicate", rows + rows}, {"malformed", "a.txt\n=0x1\r"},
        {"empty", ""},
    };
    for (const auto& [name, text] : seeds) grf::fuzz::write_seed(corpus, name, grf::test::bytes_of(text));
}

}  // namespace

int main(int argc, char** argv) { return grf::fuzz::run_seed_generator(argc, argv, generate); }
