/*
 * Compares a client folder with the sample contents byte by byte and gathers every difference
 * found instead of stopping at the first. Loose files are checked first, then the entries inside
 * the GRF, which needs the archive to open. The expected names and bytes come from the same
 * constants that the sample writers use, so a change there shifts both sides together.
 */
#include "patched_client_check.h"

#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>

#include "grf/reader/grf_archive.h"
#include "sample_client.h"
#include "sample_contents.h"

namespace tarvo::demo {
namespace {

// Binary mode and the stream buffer iterator keep line endings and whitespace as stored, which the
// exact comparison relies on. A file that cannot be opened gives nullopt and is reported as
// missing.
std::optional<std::string> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class FolderCheck {
public:
    explicit FolderCheck(const std::filesystem::path& folder) : folder_(folder) {}

    void holds(std::string_view name, std::string_view expected) {
        const auto content = read_file(client_path(folder_, name));
        if (!content)
            problems_.push_back(std::string(name) + ": missing");
        else if (*content != expected)
            problems_.push_back(std::string(name) + ": unexpected content");
    }

    void lacks(std::string_view name) {
        if (std::filesystem::exists(client_path(folder_, name)))
            problems_.push_back(std::string(name) + ": still present");
    }

    // A failed read is reported with the archive's own error text, so an absent or unreadable
    // entry stands apart from one with wrong bytes.
    void grf_holds(grf::GrfArchive& archive, std::string_view name, std::string_view expected) {
        const auto content = archive.read_entry(name);
        if (!content)
            problems_.push_back(label(name) + content.error().text());
        else if (std::string_view(reinterpret_cast<const char*>(content->data()), content->size()) != expected)
            problems_.push_back(label(name) + "unexpected content");
    }

    void grf_lacks(const grf::GrfArchive& archive, std::string_view name) {
        if (archive.get_entry(name).has_value()) problems_.push_back(label(name) + "still present");
    }

    void add(std::string problem) { problems_.push_back(std::move(problem)); }
    // Moves the list out, hence callable only on an rvalue: callers write
    // std::move(check).problems() and are then done with the checker.
    std::vector<std::string> problems() && { return std::move(problems_); }

private:
    static std::string label(std::string_view name) { return std::string(kGrfName) + " " + std::string(name) + ": "; }

    std::filesystem::path folder_;
    std::vector<std::string> problems_;
};

}  // namespace

std::vector<std::string> check_patched_client(const std::filesystem::path& folder) {
    FolderCheck check(folder);
    check.holds("kelmon.exe", kClientImage);
    check.holds("DATA.INI", kDataIni);
    // Both history files must read exactly {"last_patch_index":1202}.
    for (std::string_view name : kHistoryNames) check.holds(name, history_bytes(kNewestIndex));

    check.holds(kItemInfoName, kItemInfoNew);
    check.holds(kTownInfoName, kTownInfo);
    check.lacks(kOldNoticeName);

    auto archive = grf::GrfArchive::open(folder / kGrfName);
    // Without an open archive the entry checks cannot run, so the loose-file problems found so far
    // are returned along with this one.
    if (!archive) {
        check.add(std::string(kGrfName) + ": " + archive.error().text());
        return std::move(check).problems();
    }
    check.grf_holds(*archive, kLoginName, kLoginNew);
    check.grf_holds(*archive, kBannerName, kBanner);
    // No patch touches this entry; it shows that merging kept what was already there.
    check.grf_holds(*archive, kSpriteName, kSprite);
    check.grf_lacks(*archive, kSkillName);
    return std::move(check).problems();
}

}  // namespace tarvo::demo
