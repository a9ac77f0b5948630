// Seeds for grf_open_fuzz: the sample GRF archives of the test writer.

#include "seed_folder.h"
#include "support/archives/grf_writer_samples.h"

namespace {

void generate(const std::filesystem::path& corpus) {
    for (const auto& [name, bytes] : grf::test::sample_grf_archives()) {
        grf::fuzz::write_seed(corpus, name, grf::Bytes(bytes.begin(), bytes.end()));
    }
}

}  // namespace

int main(int argc, char** argv) { return grf::fuzz::run_seed_generator(argc, argv, generate); }
