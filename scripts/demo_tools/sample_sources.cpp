#include "sample_sources.h"

#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "sample_contents.h"

namespace tarvo::demo {
namespace {

// `name` as a patch stores it, with "\" between folders.
void write_file(const std::filesystem::path& folder, std::string_view name, std::string_view content) {
    std::string relative(name);
    for (char& c : relative)
        if (c == '\\') c = '/';
    const std::filesystem::path path = folder / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!file.flush()) throw std::runtime_error("cannot write " + path.string());
}

void write_removals(const std::filesystem::path& path, std::string_view name) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << name << "\r\n";
    if (!file.flush()) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

void write_patch_sources(const std::filesystem::path& folder) {
    write_file(folder / "1200-notice", kOldNoticeName, kOldNotice);
    // 1201: loose files of the game folder, one replaced, one new, one removed.
    write_file(folder / "1201-system", kItemInfoName, kItemInfoNew);
    write_file(folder / "1201-system", kTownInfoName, kTownInfo);
    write_removals(folder / "1201-remove.txt", kOldNoticeName);
    // 1202: merged into data.grf, one entry replaced, one new, one removed.
    write_file(folder / "1202-data", kLoginName, kLoginNew);
    write_file(folder / "1202-data", kBannerName, kBanner);
    write_removals(folder / "1202-remove.txt", kSkillName);
}

}  // namespace tarvo::demo
