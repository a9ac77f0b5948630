#pragma once
// The command line every benchmark program takes: [--quick] [FOLDER]. The quick mode runs the
// same measurements on small inputs, once, to check that the benchmarks work; its figures mean
// nothing. FOLDER holds the inputs and outputs (default: the system's temporary folder).

#include <filesystem>
#include <optional>

namespace bench {

struct BenchOptions {
    bool quick = false;
    std::filesystem::path folder;

    // The full-size value, or the quick one in quick mode.
    template <typename T>
    T pick(T full, T quick_value) const {
        return quick ? quick_value : full;
    }
};

// Nothing when the command line is neither of the forms above.
std::optional<BenchOptions> parse_bench_options(int argc, char** argv);

}  // namespace bench
