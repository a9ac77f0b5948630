#pragma once
// A small set of GRF archives made with the writer: valid ones of several layouts and a few near
// misses. Fuzz targets start from them.

#include <string>
#include <utility>
#include <vector>

namespace grf::test {

// Pairs of a short name and the archive's bytes.
std::vector<std::pair<std::string, std::string>> sample_grf_archives();

}  // namespace grf::test
