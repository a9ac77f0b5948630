// The catalogue as the staff read it: every code explained, no code that nothing raises, and the
// staff guide's table exactly the one rendered from the catalogue.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <vector>

#include "failures/failure_codes.h"

namespace tarvo::test {
namespace {

const std::string kTableStart = "<!-- catalogo:inicio -->\n";
const std::string kTableEnd = "<!-- catalogo:fim -->\n";

// Alphabetical by code, as staff look a code up.
std::string markdown_table() {
    std::vector<const FailureCodeInfo*> rows;
    for (const FailureCodeInfo& info : kFailureCatalogue) rows.push_back(&info);
    std::ranges::sort(rows, {}, &FailureCodeInfo::text);
    std::string table = "| Codigo | O que houve | O que fazer |\n|---|---|---|\n";
    for (const FailureCodeInfo* info : rows)
        table += "| `" + std::string(info->text) + "` | " + std::string(info->what) + " | " +
                 std::string(info->action) + " |\n";
    return table;
}

std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Plain ASCII without the table's column separator: the text reads the same on any console and
// in the guide's table.
bool is_plain_cell(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= ' ' && c <= '~' && c != '|'; });
}

TEST(FailureCatalogue, EveryCodeTellsTheStaffWhatHappenedAndWhatToDo) {
    for (const FailureCodeInfo& info : kFailureCatalogue) {
        SCOPED_TRACE(std::string(info.text));
        EXPECT_TRUE(is_plain_cell(info.what));
        EXPECT_TRUE(is_plain_cell(info.action));
        EXPECT_EQ(find_failure_code(info.text), info.code);
    }
    EXPECT_EQ(find_failure_code("PATCH"), std::nullopt);
    EXPECT_EQ(find_failure_code("patch_apply"), std::nullopt);
}

// The enumerators as the catalogue's header declares them.
std::vector<std::string> declared_codes() {
    const std::string header = file_text(std::filesystem::path(TARVO_SOURCE_DIR) / "lib/failures/failure_codes.h");
    const std::size_t start = header.find("enum class FailureCode");
    const std::size_t end = header.find("};", start);
    const std::string body = header.substr(start, end - start);
    const std::regex enumerator(R"(\n\s*([A-Z][A-Za-z0-9]*),)");
    std::vector<std::string> names;
    for (auto match = std::sregex_iterator(body.begin(), body.end(), enumerator); match != std::sregex_iterator();
         ++match)
        names.push_back((*match)[1]);
    return names;
}

// Every "FailureCode::Name" the sources raise or test, outside the catalogue itself.
std::set<std::string> codes_used_in_the_sources() {
    const std::regex use(R"(FailureCode::([A-Z][A-Za-z0-9]*))");
    std::set<std::string> used;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(TARVO_SOURCE_DIR)) {
        if (!entry.is_regular_file() || entry.path().filename() == "failure_codes.h") continue;
        const std::string text = file_text(entry.path());
        for (auto match = std::sregex_iterator(text.begin(), text.end(), use); match != std::sregex_iterator(); ++match)
            used.insert((*match)[1]);
    }
    return used;
}

TEST(FailureCatalogue, EveryCodeIsRaisedSomewhere) {
    const std::vector<std::string> declared = declared_codes();
    ASSERT_EQ(declared.size(), kFailureCatalogue.size());
    const std::set<std::string> used = codes_used_in_the_sources();
    for (const std::string& code : declared) EXPECT_TRUE(used.contains(code)) << code << " is never raised";
}

TEST(FailureCatalogue, TheStaffGuidesTableIsTheCatalogue) {
    ASSERT_TRUE(std::filesystem::exists(TARVO_STAFF_GUIDE)) << TARVO_STAFF_GUIDE;
    const std::string content = file_text(TARVO_STAFF_GUIDE);
    const std::size_t start = content.find(kTableStart);
    const std::size_t end = content.find(kTableEnd);
    ASSERT_NE(start, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(content.substr(start + kTableStart.size(), end - start - kTableStart.size()), markdown_table())
        << "replace the table between the markers in the staff guide with the one above";
}

}  // namespace
}  // namespace tarvo::test
