#include "transaction/plan/data_ini.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tarvo::test {
namespace {

struct LookupCase {
    const char* label;
    std::string ini;
    std::string target;
    std::optional<std::string> key;
};

class DataIniLookup : public testing::TestWithParam<LookupCase> {};

TEST_P(DataIniLookup, FindsTheOneMatchingKey) {
    const LookupCase& c = GetParam();
    EXPECT_EQ(find_grf_in_data_ini(c.ini, c.target), c.key);
}

const LookupCase kLookupCases[] = {
    {"value_compared_ignoring_ascii_case", "[Data]\n0=data.grf\n1=Main.GRF\n", "main.grf", "1"},
    {"second_match_in_same_section", "[Data]\n0=data.grf\n1=Main.GRF\n2=main.grf\n", "main.grf", std::nullopt},
    {"second_match_in_another_data_section", "[Data]\n1=Main.GRF\n[other]\n[DATA]\n2=main.grf", "main.grf",
     std::nullopt},
    {"every_data_section_counts", "[data]\n0=a.grf\n[other]\n1=main.grf\n[data]\n5=main.grf\n", "main.grf", "5"},
    {"non_numeric_key_ignored", "[Data]\nx=main.grf\n", "main.grf", std::nullopt},
    {"byte_order_mark_hides_the_header", "\xEF\xBB\xBF[Data]\n1=main.grf\n", "main.grf", std::nullopt},
    {"lines_before_any_header_ignored", "1=main.grf\n[data]\n", "main.grf", std::nullopt},
    {"other_section_ignored", "[Extra]\n1=main.grf\n", "main.grf", std::nullopt},
    {"header_with_more_text_is_another_section", "[data] x\n1=main.grf\n", "main.grf", std::nullopt},
    {"plus_sign_kept_as_written", "[data]\n  +2 = main.grf \r\n", "main.grf", "+2"},
    {"carriage_returns_and_unicode_blanks_trimmed",
     "\xE3\x80\x80[data]\r\n\xC2\xA0"
     "3=main.grf\xE2\x80\x83\r\n",
     "main.grf", "3"},
    {"last_line_without_line_feed", "[data]\r\n7=main.grf", "main.grf", "7"},
    {"largest_32_bit_key", "[data]\n4294967295=main.grf\n", "main.grf", "4294967295"},
    {"key_above_32_bits_ignored", "[data]\n4294967296=main.grf\n", "main.grf", std::nullopt},
    {"sign_alone_is_no_key", "[data]\n+=main.grf\n", "main.grf", std::nullopt},
    {"negative_key_ignored", "[data]\n-1=main.grf\n", "main.grf", std::nullopt},
    {"value_split_at_first_equals", "[data]\n1=main.grf=x\n", "main.grf", std::nullopt},
    {"line_without_equals_ignored", "[data]\nmain.grf\n2=main.grf\n", "main.grf", "2"},
    {"value_of_other_length_differs", "[data]\n1=main.grf.bak\n", "main.grf", std::nullopt},
    {"non_ascii_letters_compared_exactly", "[data]\n1=\xC3\x89.grf\n", "\xC3\xA9.grf", std::nullopt},
    {"empty_text", "", "main.grf", std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Cases, DataIniLookup, testing::ValuesIn(kLookupCases),
                         [](const testing::TestParamInfo<LookupCase>& param_info) { return param_info.param.label; });

// The archives the client reads are the values the lookup would consider, in the file's order.
TEST(DataIniArchives, ListsTheValuesOfEveryDataSectionThatTheLookupConsiders) {
    const std::string ini =
        "0=before.grf\n[Data]\r\n 0 = data.grf \r\nx=ignored.grf\n1=sub\\rdata.grf\n"
        "[Other]\n2=other.grf\n[DATA]\n+3=Main.GRF\n4294967296=too.grf\nnoequals\n";
    EXPECT_EQ(list_grfs_in_data_ini(ini), (std::vector<std::string>{"data.grf", "sub\\rdata.grf", "Main.GRF"}));
    EXPECT_TRUE(list_grfs_in_data_ini("").empty());
}

}  // namespace
}  // namespace tarvo::test
