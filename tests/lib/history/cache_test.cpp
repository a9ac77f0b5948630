/*
 * Fixes the format of the small JSON text that holds last_patch_index. decode_cache takes two
 * shapes, an object with that single member or an array of one number, and refuses anything else
 * with one message; encode_cache writes only the compact object. Tables of labelled inputs cover
 * acceptance, refusal and the exact wording, and a round trip ties both functions together.
 */
#include "history/cache.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace tarvo::test {
namespace {

struct AcceptedCase {
    const char* label;
    std::string bytes;
    std::uint64_t index;
};

TEST(DecodeCache, AcceptsBothShapesWithWhiteSpaceAroundTokens) {
    // The largest value is 2^64 - 1; the refused table holds the number one above it, so the two
    // cases mark the exact limit.
    const AcceptedCase cases[] = {
        {"compact object", R"({"last_patch_index":1200})", 1200},
        {"array of one", "[1200]", 1200},
        {"blanks everywhere and CRLF after", " {\t\"last_patch_index\" :\r\n 1200 } \r\n", 1200},
        {"array with blanks", "\n[ 7 ]\t", 7},
        {"zero", R"({"last_patch_index":0})", 0},
        {"largest 64-bit value", R"({"last_patch_index":18446744073709551615})",
         std::numeric_limits<std::uint64_t>::max()},
    };
    for (const AcceptedCase& c : cases) {
        const Result<Cache> cache = decode_cache(c.bytes);
        ASSERT_TRUE(cache.has_value()) << c.label << ": " << full_text(cache.error());
        EXPECT_EQ(cache->last_patch_index, c.index) << c.label;
    }
}

struct RefusedCase {
    const char* label;
    // NUL bytes need the constructor with a length: "[1200]\0" is stored as 7 bytes, while the
    // bare literal would end after 6 and read as a valid array.
    std::string bytes;
};

TEST(DecodeCache, RefusesEverythingElse) {
    // The way a number is written counts, not just its value: 1200.0 and 12e2 both equal 1200 and
    // -0 equals zero, yet each is refused. Only plain digits without a leading zero pass.
    const RefusedCase cases[] = {
        {"empty input", ""},
        {"white space only", " \r\n"},
        {"bare number", "1200"},
        {"second member", R"({"last_patch_index":1200,"x":1})"},
        {"other member first", R"({"x":1,"last_patch_index":1200})"},
        {"member twice, same value", R"({"last_patch_index":1200,"last_patch_index":1200})"},
        {"member in other case", R"({"Last_Patch_Index":1200})"},
        {"missing member", "{}"},
        {"empty array", "[]"},
        {"array of two", "[1200,1201]"},
        {"nested array", "[[1200]]"},
        {"object in array", R"([{"last_patch_index":1200}])"},
        {"array as member value", R"({"last_patch_index":[1200]})"},
        {"fraction", R"({"last_patch_index":1200.0})"},
        {"exponent", R"({"last_patch_index":12e2})"},
        {"negative", R"({"last_patch_index":-1})"},
        {"negative zero", "[-0]"},
        {"above 64 bits", R"({"last_patch_index":18446744073709551616})"},
        {"string", R"({"last_patch_index":"1200"})"},
        {"null", R"({"last_patch_index":null})"},
        {"boolean", "[true]"},
        {"leading zero", "[01200]"},
        {"trailing text", R"({"last_patch_index":1200}x)"},
        {"second value", "[1200][1200]"},
        {"trailing comma", "[1200,]"},
        {"byte order mark", "\xEF\xBB\xBF[1200]"},
        {"non-JSON white space", "\f[1200]"},
        {"NUL after value", std::string("[1200]\0", 7)},
        {"NUL then more text", std::string("[1200]\0[1]", 10)},
        {"truncated", R"({"last_patch_index":12)"},
    };
    for (const RefusedCase& c : cases) {
        const Result<Cache> cache = decode_cache(c.bytes);
        // The value is read only when the assertion fails, and then the result does hold one.
        ASSERT_FALSE(cache.has_value()) << c.label << " read as " << cache->last_patch_index;
        // The error is a single message with no cause beneath it, including when the JSON parser
        // raised the fault.
        EXPECT_EQ(cache.error().links().size(), 1u) << c.label;
        EXPECT_FALSE(outer_text(cache.error()).empty()) << c.label;
    }
}

struct WordedCase {
    std::string bytes;
    std::string failure;
};

// The reader's message is what the event log shows of a damaged history file: it names the first
// fault met.
TEST(DecodeCache, NamesTheFirstFault) {
    // Faults are reported in reading order. The object {"x":1 lacks its closing brace, but the
    // foreign member comes first and is the one named. In [1,"2"] the string is reported rather
    // than the second element, so the type of a value is judged before the number of elements.
    const WordedCase cases[] = {
        {"",
         "[json.exception.parse_error.101] parse error at line 1, column 1: syntax error while parsing value - "
         "unexpected end of input; expected '[', '{', or a literal"},
        {"\xEF\xBB\xBF[1]", "byte order mark before the value"},
        {std::string("[1]\0", 4), "NUL byte in the text"},
        {"1200", "bare number instead of an object or array"},
        {"null", "null where an index was expected"},
        {"[true]", "boolean where an index was expected"},
        {"[-1]", "negative index"},
        {"[1.5]", "index with a fraction or exponent, or above the 64-bit range"},
        {R"({"last_patch_index":"1"})", "string where an index was expected"},
        {"[[1]]", "nested value"},
        {R"({"last_patch_index":{}})", "nested value"},
        {R"({"x":1})", "member other than last_patch_index"},
        {R"({"x":1)", "member other than last_patch_index"},
        {R"({"last_patch_index":1,"last_patch_index":1})", "member last_patch_index repeated"},
        {"{}", "member last_patch_index missing"},
        {"[]", "empty array"},
        {"[1,2]", "array with more than one element"},
        {R"([1,"2"])", "string where an index was expected"},
        {"[1]x",
         "[json.exception.parse_error.101] parse error at line 1, column 4: syntax error while parsing value "
         "- invalid literal; last read: '1]x'; expected end of input"},
    };
    for (const WordedCase& c : cases) {
        const Result<Cache> cache = decode_cache(c.bytes);
        ASSERT_FALSE(cache.has_value()) << c.bytes;
        // The whole text is compared, including the JSON library's own wording in two cases, so a
        // library update that rewords its messages fails here.
        EXPECT_EQ(full_text(cache.error()), c.failure) << c.bytes;
    }
}

TEST(EncodeCache, WritesTheCompactObject) {
    EXPECT_EQ(encode_cache(0), R"({"last_patch_index":0})");
    EXPECT_EQ(encode_cache(1200), R"({"last_patch_index":1200})");
    // The fixed text takes 21 bytes and the digits come on top: 21 + 4 = 25 for 1200.
    EXPECT_EQ(encode_cache(1200).size(), 25u);
    EXPECT_EQ(encode_cache(std::numeric_limits<std::uint64_t>::max()), R"({"last_patch_index":18446744073709551615})");
}

TEST(EncodeCache, ReadsBackToTheSameIndex) {
    // Includes both ends of the range. A detour through double would show at the upper one, as
    // 2^64 - 1 has no exact double and rounds to 2^64.
    for (const std::uint64_t index :
         {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{1200}, std::numeric_limits<std::uint64_t>::max()}) {
        EXPECT_EQ(decode_cache(encode_cache(index)), Cache{index});
    }
}

}  // namespace
}  // namespace tarvo::test
