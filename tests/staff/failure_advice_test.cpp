// The failure advice for the staff: one entry per code, in order, and the staff guide's catalogue
// table is exactly the table rendered from it.
#include <gtest/gtest.h>

#include <fstream>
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

TEST(FailureAdvice, TheStaffGuidesCatalogueIsTheTable) {
    std::ifstream guide(TARVO_STAFF_GUIDE, std::ios::binary);
    ASSERT_TRUE(guide) << TARVO_STAFF_GUIDE;
    std::stringstream text;
    text << guide.rdbuf();
    const std::string content = text.str();
    const std::size_t start = content.find(kTableStart);
    const std::size_t end = content.find(kTableEnd);
    ASSERT_NE(start, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(content.substr(start + kTableStart.size(), end - start - kTableStart.size()), markdown_table())
        << "replace the table between the markers in the staff guide with the one above";
}

}  // namespace
}  // namespace tarvo::staff
