#pragma once
// Checks that the demo's client folder stands at the newest patch level: what each patch brought
// is there, what it removed is gone, and what no patch touched is unchanged.

#include <filesystem>
#include <string>
#include <vector>

namespace tarvo::demo {

// One line per difference from the expected folder; empty when the folder is as expected.
std::vector<std::string> check_patched_client(const std::filesystem::path& folder);

}  // namespace tarvo::demo
