// Seeds for grf_builder_fuzz: operation bytes (additions, replacements, removals) before each
// sample GRF archive of the test writer.

#include <iterator>
#include <string>

#include "seed_folder.h"
#include "support/archives/grf_writer_samples.h"

namespace {

void generate(const std::filesystem::path& corpus) {
    const grf::Bytes operations[] = {
        {0},                          // finish only
        {3, 0x10, 0x21, 0x32},        // three additions
        {4, 0x10, 0x80, 0x52, 0x72},  // add, remove it, add two more
        {5, 0x11, 0x11, 0x61, 0x82, 0x00},
    };
    for (const auto& [name, archive] : grf::test::sample_grf_archives()) {
        for (std::size_t i = 0; i < std::size(operations); ++i) {
            grf::Bytes seed = operations[i];
            seed.insert(seed.end(), archive.begin(), archive.end());
            grf::fuzz::write_seed(corpus, name + "-ops" + std::to_string(i), seed);
        }
    }
}

}  // namespace

int main(int argc, char** argv) { return grf::fuzz::run_seed_generator(argc, argv, generate); }
