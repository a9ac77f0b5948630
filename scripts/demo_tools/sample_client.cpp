/*
 * Builds the demo client from the shared sample constants: loose files first, then the GRF with
 * its entries. What the patches are to add is left out, so that the later check can tell whether
 * they were applied.
 */
#include "sample_client.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <stdexcept>

#include "sample_contents.h"
#include "support/archives/grf_writer.h"

namespace tarvo::demo {
namespace {

// Binary mode keeps the "\r\n" in the samples unchanged on Windows.
void write_text(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing here brings out buffered write errors, which the destructor would swallow. A failed
    // open or write also ends up in this test.
    if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

std::filesystem::path client_path(const std::filesystem::path& folder, std::string_view name) {
    std::string relative(name);
    // Outside Windows a backslash is an ordinary filename character and would create no subfolder.
    std::ranges::replace(relative, '\\', '/');
    return folder / relative;
}

std::string history_bytes(std::uint64_t index) { return "{\"last_patch_index\":" + std::to_string(index) + "}"; }

void write_sample_client(const std::filesystem::path& folder) {
    write_text(folder / "kelmon.exe", kClientImage);
    write_text(folder / "DATA.INI", kDataIni);
    for (std::string_view name : kHistoryNames) write_text(folder / name, history_bytes(kInstalledIndex));
    write_text(client_path(folder, kItemInfoName), kItemInfoOld);
    write_text(client_path(folder, kOldNoticeName), kOldNotice);

    const std::array<grf::test::GrfEntrySpec, 3> entries{{
        {.name = std::string(kLoginName), .content = std::string(kLoginOld)},
        {.name = std::string(kSkillName), .content = std::string(kSkill)},
        {.name = std::string(kSpriteName), .content = std::string(kSprite)},
    }};
    grf::test::write_grf(folder / kGrfName, entries);
}

}  // namespace tarvo::demo
