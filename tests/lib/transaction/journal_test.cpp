#include "transaction/journal/journal.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace tarvo::test {
namespace {

const std::string SHA_A(64, 'a');
const std::string SHA_B(64, 'b');

Journal sample_journal() {
    return Journal{JournalStatus::applying,
                   1135,
                   "transactions/1135-aB3xY9",
                   {Op{"data/sprite/a.spr", true, SHA_A, SHA_B}, Op{"novo.txt", false, std::nullopt, SHA_B},
                    Op{"velho.txt", true, SHA_A, std::nullopt}}};
}

TEST(RenderJournal, WritesThePrettyFormByteForByte) {
    const std::string expected =
        "{\n"
        "  \"schema\": 1,\n"
        "  \"status\": \"applying\",\n"
        "  \"index\": 1135,\n"
        "  \"txn\": \"transactions/1135-aB3xY9\",\n"
        "  \"ops\": [\n"
        "    {\n"
        "      \"relative\": \"data/sprite/a.spr\",\n"
        "      \"backup\": true,\n"
        "      \"before_sha\": \"" +
        SHA_A +
        "\",\n"
        "      \"after_sha\": \"" +
        SHA_B +
        "\"\n"
        "    },\n"
        "    {\n"
        "      \"relative\": \"novo.txt\",\n"
        "      \"backup\": false,\n"
        "      \"before_sha\": null,\n"
        "      \"after_sha\": \"" +
        SHA_B +
        "\"\n"
        "    },\n"
        "    {\n"
        "      \"relative\": \"velho.txt\",\n"
        "      \"backup\": true,\n"
        "      \"before_sha\": \"" +
        SHA_A +
        "\",\n"
        "      \"after_sha\": null\n"
        "    }\n"
        "  ]\n"
        "}";
    EXPECT_EQ(render_journal(sample_journal()), expected);
}

TEST(RenderJournal, WritesAnEmptyOpListOnTheKeysLine) {
    const Journal journal{JournalStatus::completed, 7, "transactions/7-abcdef", {}};
    EXPECT_EQ(render_journal(journal),
              "{\n  \"schema\": 1,\n  \"status\": \"completed\",\n  \"index\": 7,\n"
              "  \"txn\": \"transactions/7-abcdef\",\n  \"ops\": []\n}");
}

TEST(RenderJournal, EscapesOnlyWhatJsonRequires) {
    const std::string relative = std::string("a\"b\\c/d\b\t\n\f\r") + '\x01' + '\x1f' + "\xC3\xA7\xE2\x82\xAC";
    const Journal journal{JournalStatus::rolled_back,
                          18446744073709551615ull,
                          "transactions/1-a",
                          {Op{relative, false, std::nullopt, std::nullopt}}};
    const std::string text = render_journal(journal);
    EXPECT_NE(text.find("\"relative\": \"a\\\"b\\\\c/d\\b\\t\\n\\f\\r\\u0001\\u001f\xC3\xA7\xE2\x82\xAC\""),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\"index\": 18446744073709551615,"), std::string::npos);
    EXPECT_NE(text.find("\"status\": \"rolled_back\""), std::string::npos);
}

TEST(ParseJournal, ReadsBackWhatIsRendered) {
    for (const Journal& journal :
         {sample_journal(), Journal{JournalStatus::completed, 0, "transactions/0-x", {}},
          Journal{JournalStatus::rolled_back,
                  18446744073709551615ull,
                  "t",
                  {Op{std::string("\x01\xC3\xA7\"\\", 6), false, std::nullopt, std::nullopt}}}}) {
        const auto parsed = parse_journal(render_journal(journal));
        ASSERT_TRUE(parsed.has_value()) << full_text(parsed.error());
        EXPECT_EQ(*parsed, journal);
    }
}

TEST(ParseJournal, MissingHashesReadAsNullAndWhiteSpaceIsAllowed) {
    const auto parsed = parse_journal(
        " \t\r\n{\"ops\":[{\"backup\":false,\"relative\":\"x\"}],\"txn\":\"transactions/5-a\",\"index\":5,"
        "\"status\":\"applying\",\"schema\":1}\n\n ");
    ASSERT_TRUE(parsed.has_value()) << full_text(parsed.error());
    ASSERT_EQ(parsed->ops.size(), 1u);
    EXPECT_EQ(parsed->ops[0], (Op{"x", false, std::nullopt, std::nullopt}));
}

// A journal text with one piece replaced, for the table below.
std::string journal_text(const std::string& schema, const std::string& status, const std::string& index,
                         const std::string& op) {
    return "{\"schema\":" + schema + ",\"status\":" + status + ",\"index\":" + index +
           ",\"txn\":\"transactions/1-a\",\"ops\":[" + op + "]}";
}

const std::string GOOD_OP = "{\"relative\":\"a\",\"backup\":false,\"before_sha\":null,\"after_sha\":null}";

struct RefusedCase {
    const char* what;
    std::string text;
    const char* code;
};

std::string case_name(const testing::TestParamInfo<RefusedCase>& param_info) {
    std::string name;
    for (char c : std::string(param_info.param.what)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

class ParseJournalRefuses : public testing::TestWithParam<RefusedCase> {};

TEST_P(ParseJournalRefuses, WithItsCode) {
    const auto parsed = parse_journal(GetParam().text);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(outer_text(parsed.error()), GetParam().code);
    if (std::string(GetParam().code) == "JOURNAL_INVALID") {
        // The reader's message travels beneath the code.
        EXPECT_EQ(parsed.error().links().size(), 2u) << full_text(parsed.error());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParseJournalRefuses,
    testing::Values(
        RefusedCase{"empty", "", "JOURNAL_INVALID"}, RefusedCase{"not an object", "[]", "JOURNAL_INVALID"},
        RefusedCase{"trailing value", journal_text("1", "\"applying\"", "1", "") + " {}", "JOURNAL_INVALID"},
        RefusedCase{"trailing garbage", journal_text("1", "\"applying\"", "1", "") + "x", "JOURNAL_INVALID"},
        // The general reader takes a NUL byte for the end of the text and would not see what follows.
        RefusedCase{"trailing garbage after a NUL byte",
                    journal_text("1", "\"applying\"", "1", "") + std::string("\0\0x", 3), "JOURNAL_INVALID"},
        RefusedCase{"NUL byte alone after the object",
                    journal_text("1", "\"applying\"", "1", "") + std::string(1, '\0'), "JOURNAL_INVALID"},
        RefusedCase{"byte-order mark", "\xEF\xBB\xBF" + journal_text("1", "\"applying\"", "1", ""), "JOURNAL_INVALID"},
        RefusedCase{"NUL after the object", journal_text("1", "\"applying\"", "1", "") + std::string(1, '\0'),
                    "JOURNAL_INVALID"},
        RefusedCase{"comment", "/**/" + journal_text("1", "\"applying\"", "1", ""), "JOURNAL_INVALID"},
        RefusedCase{"missing txn", "{\"schema\":1,\"status\":\"applying\",\"index\":1,\"ops\":[]}", "JOURNAL_INVALID"},
        RefusedCase{"missing ops", "{\"schema\":1,\"status\":\"applying\",\"index\":1,\"txn\":\"t\"}",
                    "JOURNAL_INVALID"},
        RefusedCase{"missing schema", "{\"status\":\"applying\",\"index\":1,\"txn\":\"t\",\"ops\":[]}",
                    "JOURNAL_INVALID"},
        RefusedCase{"unknown member",
                    "{\"schema\":1,\"status\":\"applying\",\"index\":1,\"txn\":\"t\",\"ops\":[],\"x\":1}",
                    "JOURNAL_INVALID"},
        RefusedCase{"member twice",
                    "{\"schema\":1,\"schema\":1,\"status\":\"applying\",\"index\":1,\"txn\":\"t\",\"ops\":[]}",
                    "JOURNAL_INVALID"},
        RefusedCase{"negative schema", journal_text("-1", "\"applying\"", "1", ""), "JOURNAL_INVALID"},
        RefusedCase{"fractional schema", journal_text("1.0", "\"applying\"", "1", ""), "JOURNAL_INVALID"},
        RefusedCase{"exponent schema", journal_text("1e0", "\"applying\"", "1", ""), "JOURNAL_INVALID"},
        RefusedCase{"schema above 32 bits", journal_text("4294967296", "\"applying\"", "1", ""), "JOURNAL_INVALID"},
        RefusedCase{"schema as string", journal_text("\"1\"", "\"applying\"", "1", ""), "JOURNAL_INVALID"},
        RefusedCase{"index above 64 bits", journal_text("1", "\"applying\"", "18446744073709551616", ""),
                    "JOURNAL_INVALID"},
        RefusedCase{"negative index", journal_text("1", "\"applying\"", "-1", ""), "JOURNAL_INVALID"},
        RefusedCase{"index as string", journal_text("1", "\"applying\"", "\"1\"", ""), "JOURNAL_INVALID"},
        RefusedCase{"status as number", journal_text("1", "1", "1", ""), "JOURNAL_INVALID"},
        RefusedCase{"ops not a list", "{\"schema\":1,\"status\":\"applying\",\"index\":1,\"txn\":\"t\",\"ops\":{}}",
                    "JOURNAL_INVALID"},
        RefusedCase{"op not an object", journal_text("1", "\"applying\"", "1", "1"), "JOURNAL_INVALID"},
        RefusedCase{
            "op with extra member",
            journal_text("1", "\"applying\"", "1",
                         "{\"relative\":\"a\",\"backup\":false,\"before_sha\":null,\"after_sha\":null,\"x\":null}"),
            "JOURNAL_INVALID"},
        RefusedCase{"op member twice",
                    journal_text("1", "\"applying\"", "1", "{\"relative\":\"a\",\"relative\":\"b\",\"backup\":false}"),
                    "JOURNAL_INVALID"},
        RefusedCase{"op without relative", journal_text("1", "\"applying\"", "1", "{\"backup\":false}"),
                    "JOURNAL_INVALID"},
        RefusedCase{"op without backup", journal_text("1", "\"applying\"", "1", "{\"relative\":\"a\"}"),
                    "JOURNAL_INVALID"},
        RefusedCase{"backup as number", journal_text("1", "\"applying\"", "1", "{\"relative\":\"a\",\"backup\":0}"),
                    "JOURNAL_INVALID"},
        RefusedCase{"hash as number",
                    journal_text("1", "\"applying\"", "1", "{\"relative\":\"a\",\"backup\":false,\"after_sha\":1}"),
                    "JOURNAL_INVALID"},
        RefusedCase{"relative as null", journal_text("1", "\"applying\"", "1", "{\"relative\":null,\"backup\":false}"),
                    "JOURNAL_INVALID"},
        RefusedCase{"invalid UTF-8 in a string", journal_text("1", "\"appl\xFFying\"", "1", ""), "JOURNAL_INVALID"},
        RefusedCase{"schema 2", journal_text("2", "\"applying\"", "1", GOOD_OP), "JOURNAL_SCHEMA_STATUS"},
        RefusedCase{"schema 0", journal_text("0", "\"completed\"", "1", ""), "JOURNAL_SCHEMA_STATUS"},
        RefusedCase{"status in other case", journal_text("1", "\"Applying\"", "1", ""), "JOURNAL_SCHEMA_STATUS"},
        RefusedCase{"unknown status", journal_text("1", "\"done\"", "1", ""), "JOURNAL_SCHEMA_STATUS"}),
    case_name);

struct WordedCase {
    std::string text;
    std::string failure;  // the whole chain, as the event log shows it
};

// Support staff read these texts in the event log: each names the first fault met, in file order.
TEST(ParseJournal, NamesTheFirstFaultOfTheFile) {
    const std::vector<WordedCase> cases = {
        {"",
         "JOURNAL_INVALID: parse error at line 1, column 1: syntax error while parsing value - unexpected end "
         "of input; expected '[', '{', or a literal"},
        {"\xEF\xBB\xBF{}", "JOURNAL_INVALID: byte-order mark before the journal object"},
        {journal_text("1", "\"applying\"", "1", "") + std::string(1, '\0'), "JOURNAL_INVALID: NUL byte in the journal"},
        {"[]", "JOURNAL_INVALID: invalid type: array, expected the journal object"},
        {"null", "JOURNAL_INVALID: invalid type: null, expected the journal object"},
        {"{\"x\":1}", "JOURNAL_INVALID: unknown member \"x\" in the journal"},
        {"{\"x\":1", "JOURNAL_INVALID: unknown member \"x\" in the journal"},
        {"{\"index\":1,\"index\":1}", "JOURNAL_INVALID: duplicate member \"index\" in the journal"},
        {"{\"schema\":1,\"status\":\"applying\",\"index\":1,\"ops\":[]}",
         "JOURNAL_INVALID: missing member \"txn\" in the journal"},
        {"{\"schema\":-1}",
         "JOURNAL_INVALID: invalid type: negative integer, expected an unsigned 32-bit integer for \"schema\""},
        {"{\"schema\":1.0}",
         "JOURNAL_INVALID: invalid type: number 1.0, expected an unsigned 32-bit integer for \"schema\""},
        {"{\"schema\":4294967296}",
         "JOURNAL_INVALID: invalid type: unsigned integer, expected an unsigned 32-bit integer for \"schema\""},
        {"{\"index\":18446744073709551616}",
         "JOURNAL_INVALID: invalid type: number 18446744073709551616, expected an unsigned 64-bit integer for "
         "\"index\""},
        {"{\"status\":true}", "JOURNAL_INVALID: invalid type: boolean, expected a string for \"status\""},
        {"{\"txn\":null}", "JOURNAL_INVALID: invalid type: null, expected a string for \"txn\""},
        {"{\"schema\":[]}", "JOURNAL_INVALID: invalid type: array for \"schema\""},
        {"{\"ops\":{}}", "JOURNAL_INVALID: invalid type: object for \"ops\""},
        {"{\"ops\":\"x\"}", "JOURNAL_INVALID: invalid type: string, expected an array of ops for \"ops\""},
        {"{\"ops\":[1]}", "JOURNAL_INVALID: invalid type: unsigned integer, expected an op object"},
        {"{\"ops\":[[]]}", "JOURNAL_INVALID: invalid type: array, expected an op object"},
        {"{\"ops\":[{\"x\":1}]}", "JOURNAL_INVALID: unknown member \"x\" in op 0"},
        {"{\"ops\":[" + GOOD_OP + ",{\"relative\":\"a\",\"relative\":\"b\"}]}",
         "JOURNAL_INVALID: duplicate member \"relative\" in op 1"},
        {"{\"ops\":[{\"relative\":\"a\"}]}", "JOURNAL_INVALID: missing member \"backup\" in op 0"},
        {"{\"ops\":[{\"backup\":false}]}", "JOURNAL_INVALID: missing member \"relative\" in op 0"},
        {"{\"ops\":[{\"backup\":0}]}",
         "JOURNAL_INVALID: invalid type: unsigned integer, expected a boolean for \"backup\" in op 0"},
        {"{\"ops\":[{\"after_sha\":1}]}",
         "JOURNAL_INVALID: invalid type: unsigned integer, expected a string or null for \"after_sha\" in op 0"},
        {"{\"ops\":[{\"relative\":{}}]}", "JOURNAL_INVALID: invalid type: object for \"relative\" in op 0"},
        {journal_text("1", "\"applying\"", "1", "") + "x",
         "JOURNAL_INVALID: parse error at line 1, column 77: syntax error while parsing value - invalid literal; "
         "last read: '\"ops\":[]}x'; expected end of input"},
        {journal_text("2", "\"applying\"", "1", ""), "JOURNAL_SCHEMA_STATUS"},
    };
    for (const WordedCase& c : cases) {
        const auto parsed = parse_journal(c.text);
        ASSERT_FALSE(parsed.has_value()) << c.text;
        EXPECT_EQ(full_text(parsed.error()), c.failure) << c.text;
    }
}

}  // namespace
}  // namespace tarvo::test
