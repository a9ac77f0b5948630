/*
 * Reads the arguments strictly in order, with `next` at the first unread one: --quick counts only
 * before the folder, and another leading dash or a leftover argument yields nothing.
 */
#include "bench_options.h"

#include <string_view>

namespace bench {

std::optional<BenchOptions> parse_bench_options(int argc, char** argv) {
    BenchOptions options;
    int next = 1;
    if (next < argc && std::string_view(argv[next]) == "--quick") {
        options.quick = true;
        ++next;
    }
    if (next < argc && std::string_view(argv[next]).starts_with("-")) return std::nullopt;
    options.folder = next < argc ? std::filesystem::path(argv[next++]) : std::filesystem::temp_directory_path();
    if (next != argc) return std::nullopt;
    return options;
}

}  // namespace bench
