// Seeds for log_masking_fuzz: the folders of a run (canonical, as typed, profile, one per line)
// followed by event texts that hold them in the ways the log must recognise.

#include <string>

#include "seed_folder.h"

namespace {

void generate(const std::filesystem::path& corpus) {
    const struct {
        const char* name;
        std::string folders;
        std::string text;
    } seeds[] = {
        {"posix", "/home/ana/jogo\n/home/ana/jogo\n/home/ana\n",
         "/home/ana/jogo/kelmon.exe e /HOME/ANA/.cache, //home/ana/jogo/x"},
        {"windows-extended", "\\\\?\\C:\\Jogos\\Tarvo\nC:\\Jogos\\Tarvo\nC:\\Users\\Ana\n",
         "\\\\?\\C:\\Jogos\\Tarvo\\kelmon.exe C:/jogos/tarvo/DATA.INI c:\\users\\ana\\AppData //?/C:/Jogos/Tarvo"},
        {"relative-typed", "/srv/jogo\n.\n\n", "./a.txt e /srv/jogo/b"},
        {"bare-root-profile", "/srv/jogo\njogo\n/\n", "https://host/direzuzu/ /srv/jogo"},
        {"non-ascii", "/jogos/\xC3\x89pico\n\n/home/\xC3\xA9lo\xC3\xAFse\n",
         "/JOGOS/\xC3\x89pico/a /jogos/\xC3\xA9pico/a /home/\xC3\xA9lo\xC3\xAFse/\xC3\xA9"},
        {"overlapping", "/a/a\n/a\n\n", "/a/a/a/a/a"},
    };
    for (const auto& seed : seeds) grf::fuzz::write_seed(corpus, seed.name, seed.folders + seed.text);
}

}  // namespace

int main(int argc, char** argv) { return grf::fuzz::run_seed_generator(argc, argv, generate); }
