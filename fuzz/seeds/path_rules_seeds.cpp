// Seeds for path_rules_fuzz: a byte that asks for the protected-name tests (1) or not (0), then a
// relative path, named after the entries of the fuzz target's game folder where they meet one.

#include <string>

#include "seed_folder.h"

namespace {

void generate(const std::filesystem::path& corpus) {
    const char* const paths[] = {
        "file.txt",
        "folder/inner.txt",
        "folder\\new.txt",
        "link-folder/inner.txt",
        "link-file",
        "dangling",
        "folder",
        "DATA.INI",
        "Autopatch Tarvo.dat",
        "TARVO RPG.dat",
        "sub/TARVO RPG.dat",
        "x/y.LOCK",
        ".tarvo-repair/active.json",
        "a/../b",
        "/data/x",
        "C:x",
        "nul.",
        "con/a<b",
        "com\xC2\xB9",
        "LPT9.dat",
        "readme~1.txt",
        "a\u0085b",
        " leading space",
        "data\\texture\\\xC3\xA9.bmp",
    };
    int number = 0;
    for (const char* path : paths) {
        for (const char check_protected : {'\0', '\1'}) {
            grf::fuzz::write_seed(corpus, "path-" + std::to_string(number++), std::string(1, check_protected) + path);
        }
    }
}

}  // namespace

int main(int argc, char** argv) { return grf::fuzz::run_seed_generator(argc, argv, generate); }
