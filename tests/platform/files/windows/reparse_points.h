#pragma once
// Creating reparse points for tests: junctions and reparse points with other tags.

#include <cstdint>
#include <filesystem>
#include <string>

namespace tarvo::test {

// Makes `link` (which must not exist) a junction to the folder `target`. Returns an empty text
// on success, otherwise why it could not be made.
std::string make_junction(const std::filesystem::path& link, const std::filesystem::path& target);
// Makes the existing empty folder `folder` a reparse point with `tag` and a few bytes of data.
std::string set_reparse_tag(const std::filesystem::path& folder, std::uint32_t tag);

}  // namespace tarvo::test
