#include "sample_patches.h"

#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "sample_client.h"
#include "sample_contents.h"
#include "support/archives/thor_writer.h"

namespace tarvo::demo {
namespace {

using grf::test::bytes_of;
using grf::test::thor_file;
using grf::test::thor_removal;
using grf::test::ThorArchiveSpec;
using grf::test::ThorFileSpec;

// The archive's "data.integrity" list: the CRC-32 of every file it delivers.
ThorFileSpec integrity_list(const std::vector<ThorFileSpec>& files) {
    std::string rows;
    for (const ThorFileSpec& file : files) {
        if (file.removed) continue;
        const auto crc = crc32(0L, file.content.data(), static_cast<uInt>(file.content.size()));
        char digits[9];
        std::snprintf(digits, sizeof digits, "%08lX", static_cast<unsigned long>(crc));
        rows += file.name + "=" + digits + "\r\n";
    }
    return thor_file("data.integrity", bytes_of(rows));
}

// A table-mode archive of these files with their "data.integrity" list, as the host publishes them.
ThorArchiveSpec listed_archive(std::vector<ThorFileSpec> files) {
    ThorArchiveSpec description;
    description.files = std::move(files);
    description.files.push_back(integrity_list(description.files));
    return description;
}

// 1200, already installed: the notice that 1201 retires, as a single-file archive.
ThorArchiveSpec notice_patch() {
    ThorArchiveSpec description;
    description.mode = grf::test::ThorWriterMode::SingleFile;
    description.files = {thor_file(std::string(kOldNoticeName), bytes_of(kOldNotice))};
    return description;
}

// 1201: loose files of the game folder, one replaced, one new, one removed.
ThorArchiveSpec loose_files_patch() {
    return listed_archive({
        thor_file(std::string(kItemInfoName), bytes_of(kItemInfoNew)),
        thor_file(std::string(kTownInfoName), bytes_of(kTownInfo)),
        thor_removal(std::string(kOldNoticeName)),
    });
}

// 1202: merged into data.grf, one entry replaced, one new, one removed.
ThorArchiveSpec grf_merging_patch() {
    ThorArchiveSpec description = listed_archive({
        thor_file(std::string(kLoginName), bytes_of(kLoginNew)),
        thor_file(std::string(kBannerName), bytes_of(kBanner)),
        thor_removal(std::string(kSkillName)),
    });
    description.merge_flag = 1;
    description.target_grf = std::string(kGrfName);
    return description;
}

}  // namespace

void write_patch_host(const std::filesystem::path& document_root) {
    const std::filesystem::path base = document_root / "direzuzu";
    std::filesystem::create_directories(base / "data");

    grf::test::write_thor(base / "data" / "tarvo_1200_notice.thor", notice_patch());
    grf::test::write_thor(base / "data" / "tarvo_1201_system.thor", loose_files_patch());
    grf::test::write_thor(base / "data" / "tarvo_1202_data.thor", grf_merging_patch());

    grf::test::write_bytes(base / "plist.txt", bytes_of("// Tarvo: lista oficial de patches\r\n"
                                                        "1200 tarvo_1200_notice.thor\r\n"
                                                        "1201 tarvo_1201_system.thor\r\n"
                                                        "1202 tarvo_1202_data.thor\r\n"));
}

}  // namespace tarvo::demo
