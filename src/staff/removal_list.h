#pragma once
// The list of files a patch removes, as the staff write it: one name per line, as the patch is to
// store it ("data\sprite\old.spr"; "/" also separates folders in a loose-files patch). Lines end
// in a line feed, with or without a carriage return before it; empty lines are skipped.

#include <filesystem>
#include <string>
#include <vector>

#include "failures/failure.h"

namespace tarvo::staff {

// The names in the order written; the file must be UTF-8 text.
Result<std::vector<std::string>> read_removal_list(const std::filesystem::path& path);

}  // namespace tarvo::staff
