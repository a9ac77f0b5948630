#pragma once
// Paths under a folder from the "/"-separated relative text the manifest and the store use.

#include <filesystem>
#include <string_view>

namespace tarvo {

// `base` joined with each "/"-separated part of `relative` in turn: a Windows extended-length path
// (\\?\...) takes no "/" as a separator, so the parts are never joined as one piece of text.
std::filesystem::path path_under(const std::filesystem::path& base, std::string_view relative);

}  // namespace tarvo
