#pragma once
// The large GRF archive the benchmarks modify: 1,024 entries of 1 MiB each (1 GiB in all), so
// that whole-file passes over the archive outweigh everything else; quick runs take fewer.

#include <cstddef>
#include <filesystem>
#include <string>

namespace bench {

inline constexpr int kLargeGrfEntries = 1024;
inline constexpr std::size_t kLargeGrfEntrySize = 1024 * 1024;

// The stored name of entry `i`.
std::string large_grf_entry_name(int i);

// Writes the archive of `entries` entries to `path`, replacing any file there.
void write_large_grf(const std::filesystem::path& path, int entries = kLargeGrfEntries);

}  // namespace bench
