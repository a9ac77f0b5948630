// The demo's sample data:
//   tarvo-demo-samples write CLIENT_FOLDER SOURCES_FOLDER  client at its installed level, and the
//                                                          files the staff make its patches from
//   tarvo-demo-samples check CLIENT_FOLDER                 is the client at the newest level?

#include <exception>
#include <filesystem>
#include <iostream>
#include <string_view>

#include "patched_client_check.h"
#include "sample_client.h"
#include "sample_sources.h"

namespace {

int usage() {
    std::cerr << "usage: tarvo-demo-samples write CLIENT_FOLDER SOURCES_FOLDER\n"
                 "       tarvo-demo-samples check CLIENT_FOLDER\n";
    return 2;
}

int check(const std::filesystem::path& folder) {
    const auto problems = tarvo::demo::check_patched_client(folder);
    for (const auto& problem : problems) std::cout << "  differs: " << problem << '\n';
    if (problems.empty()) std::cout << "  the client folder holds exactly what patches 1201 and 1202 bring\n";
    return problems.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view command = argc > 1 ? argv[1] : "";
    try {
        if (command == "write" && argc == 4) {
            tarvo::demo::write_sample_client(argv[2]);
            tarvo::demo::write_patch_sources(argv[3]);
            return 0;
        }
        if (command == "check" && argc == 3) return check(argv[2]);
    } catch (const std::exception& error) {
        std::cerr << "tarvo-demo-samples: " << error.what() << '\n';
        return 1;
    }
    return usage();
}
