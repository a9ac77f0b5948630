#pragma once
// File content for benchmarks that compresses about as well as game data does.

#include <cstddef>
#include <cstdint>
#include <string>

namespace bench {

// `size` bytes of text-like content; the same seed gives the same bytes.
std::string game_like_content(std::size_t size, std::uint32_t seed);

}  // namespace bench
