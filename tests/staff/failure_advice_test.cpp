// The failure advice for the staff: one entry per code, in order, and the staff guide's catalogue
// table is exactly the table rendered from it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "failure_advice.h"

namespace tarvo::staff {
namespace {

const std::string kTableStart = "<!-- catalogo:inicio -->\n";
const std::string kTableEnd = "<!-- catalogo:fim -->\n";

std::string markdown_table() {
    std::string table = "| Codigo | O que houve | O que fazer |\n|---|---|---|\n";
    for (const FailureAdvice& advice : failure_advice_table())
        table += "| `" + std::string(advice.code) + "` | " + std::string(advice.what) + " | " +
                 std::string(advice.action) + " |\n";
    return table;
}

TEST(FailureAdvice, EachCodeOnceInOrderWithBothTexts) {
    const auto table = failure_advice_table();
    for (std::size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(std::string(table[i].code));
        if (i > 0) {
            EXPECT_LT(table[i - 1].code, table[i].code);
        }
        EXPECT_FALSE(table[i].what.empty());
        EXPECT_FALSE(table[i].action.empty());
        EXPECT_EQ(table[i].what.find('|'), std::string_view::npos);
        EXPECT_EQ(table[i].action.find('|'), std::string_view::npos);
        EXPECT_EQ(find_failure_advice(table[i].code), &table[i]);
    }
    EXPECT_EQ(find_failure_advice("PATCH"), nullptr);
    EXPECT_EQ(find_failure_advice("ZZZ"), nullptr);
}

std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every failure code the tool's sources can produce: each is written as a text literal that starts
// with the code, alone or followed by ": " and its detail. The staff program's own sources are left
// out, since they name codes only to explain them.
std::set<std::string> codes_in_the_tools_sources() {
    // Literals of that shape that are no failure codes: the device names the path rules refuse,
    // environment variables, the HTTP method and the confirmation word.
    const std::set<std::string> not_codes = {"ATUALIZAR", "AUX", "COM", "CON", "GET", "HOME",
                                             "LPT", "NUL", "PRN", "TMPDIR", "USERPROFILE"};
    const std::regex literal("\"([A-Z][A-Z0-9]*(?:_[A-Z0-9]+)*)(?:\"|: )");
    std::set<std::string> codes;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(TARVO_SOURCE_DIR)) {
        if (!entry.is_regular_file() || entry.path().parent_path().filename() == "staff") continue;
        const std::string text = file_text(entry.path());
        for (auto match = std::sregex_iterator(text.begin(), text.end(), literal); match != std::sregex_iterator();
             ++match) {
            const std::string code = (*match)[1];
            if (code.size() > 1 && !not_codes.contains(code)) codes.insert(code);
        }
    }
    return codes;
}

TEST(FailureAdvice, EveryCodeTheToolCanProduceIsExplainedAndNoOther) {
    const std::set<std::string> produced = codes_in_the_tools_sources();
    EXPECT_GT(produced.size(), 100u);
    std::set<std::string> explained;
    for (const FailureAdvice& advice : failure_advice_table()) explained.emplace(advice.code);
    for (const std::string& code : produced) EXPECT_TRUE(explained.contains(code)) << code << " has no advice";
    for (const std::string& code : explained) EXPECT_TRUE(produced.contains(code)) << code << " is never produced";
}

TEST(FailureAdvice, TheStaffGuidesCatalogueIsTheTable) {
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
}  // namespace tarvo::staff
