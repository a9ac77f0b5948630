/*
 * Gives the seed generators their shared main body and their way of writing files. A generator's
 * main hands its generate function to run_seed_generator, which creates the corpus folder before
 * calling it, and generate then calls write_seed for each seed.
 */
#include "seed_folder.h"

#include <exception>
#include <iostream>

#include "support/archives/thor_writer.h"

namespace grf::fuzz {

void write_seed(const std::filesystem::path& corpus, std::string_view name, const Bytes& bytes) {
    test::write_bytes(corpus / name, bytes);
}

void write_seed(const std::filesystem::path& corpus, std::string_view name, std::string_view text) {
    write_seed(corpus, name, Bytes(text.begin(), text.end()));
}

int run_seed_generator(int argc, char** argv, void (*generate)(const std::filesystem::path& corpus)) {
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " CORPUS_FOLDER\n";
        return 2;
    }
    // Anything thrown as a standard exception becomes exit code 1, distinct from 2 for a wrong
    // command line.
    try {
        const std::filesystem::path corpus = argv[1];
        std::filesystem::create_directories(corpus);
        generate(corpus);
        return 0;
    } catch (const std::exception& error) {
        std::cerr << argv[0] << ": " << error.what() << "\n";
        return 1;
    }
}

}  // namespace grf::fuzz
