// Seeds for data_ini_fuzz: a byte that picks the archive looked up (0 main.grf, 1 data.grf,
// 2 Main.GRF), then the file: the test client's own DATA.INI and the layouts the lookup must read.

#include <string>

#include "seed_folder.h"
#include "support/client_folder.h"

namespace {

void generate(const std::filesystem::path& corpus) {
    const struct {
        const char* name;
        char target;
        std::string text;
    } seeds[] = {
        {"test-client", '\1', std::string(tarvo::test::ClientFolder::kDataIniBytes)},
        {"two-archives", '\0', "[Data]\r\n0=data.grf\r\n1=Main.GRF\r\n"},
        {"matched-twice", '\0', "[Data]\n0=data.grf\n1=Main.GRF\n[data]\n2=main.grf\nx=main.grf\n"},
        {"other-sections", '\2', "; client\n[Options]\n0=main.grf\n[DATA]\n +7 = main.grf \n[Extra]\n1=main.grf"},
        {"byte-order-mark", '\0', "\xEF\xBB\xBF[Data]\n0=main.grf\n"},
        {"largest-key", '\1', "[data]\n4294967295=data.grf\n4294967296=data.grf\n"},
    };
    for (const auto& seed : seeds) grf::fuzz::write_seed(corpus, seed.name, std::string(1, seed.target) + seed.text);
}

}  // namespace

int main(int argc, char** argv) { return grf::fuzz::run_seed_generator(argc, argv, generate); }
