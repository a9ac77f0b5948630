// Seeds for history_cache_fuzz: the bytes the tool writes for a history file, and the other forms
// a launcher may leave.

#include <cstdint>
#include <limits>
#include <string>

#include "history/cache.h"
#include "seed_folder.h"

namespace {

void generate(const std::filesystem::path& corpus) {
    for (const std::uint64_t index : {std::uint64_t{0}, std::uint64_t{1200}, std::numeric_limits<std::uint64_t>::max()})
        grf::fuzz::write_seed(corpus, "written-" + std::to_string(index), tarvo::encode_cache(index));
    grf::fuzz::write_seed(corpus, "array", "[1200]");
    grf::fuzz::write_seed(corpus, "blanks", " { \"last_patch_index\" : 1200 } \r\n");
    grf::fuzz::write_seed(corpus, "second-member", "{\"last_patch_index\":1,\"other\":2}");
    grf::fuzz::write_seed(corpus, "fraction", "{\"last_patch_index\":1.5e3}");
    grf::fuzz::write_seed(corpus, "beyond-64-bits", "[18446744073709551616]");
}

}  // namespace

int main(int argc, char** argv) { return grf::fuzz::run_seed_generator(argc, argv, generate); }
