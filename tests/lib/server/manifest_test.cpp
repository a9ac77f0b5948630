// The patch list parser, the pending tail and the last entry.
#include "server/manifest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvo::test {
namespace {

// Checks the parsing of patch lists and the two queries on a parsed Manifest. Parsing is driven by
// a table: parse_cases() builds the rows, and TableOfLists compares either the entries or the full
// error text, depending on whether a failure is given. The queries get manifests built by hand, so
// their tests do not depend on the parser.
struct ParseCase {
    const char* label;
    std::string text;
    std::vector<ManifestEntry> entries;  // expected on success
    std::string failure;                 // expected full text on failure
};

std::vector<ParseCase> parse_cases() {
    // The mark is not white space to the parser, so it sticks to the first field. With it, "// two
    // words" is a row of three fields and fails as MANIFEST_ROW, while "// c" has two fields and
    // fails on its index.
    const std::string bom = "\xEF\xBB\xBF";
    // The white space row is cut into several literals because a hex escape takes in every hex
    // digit that follows: "\x80" next to "3", or "\xA0" next to "a", would become one escape.
    // Where a row breaks two rules, the expected text pins the order of the checks: in "2
    // a.thor\n1 b" the second row has both a falling index and a bad name, and the order is
    // reported. The largest index is 2^64 - 1; one more must fail rather than wrap.
    return {
        {"spaces and tabs", "1 a.thor\n2\tb.thor\n5 \t c.thor\n", {{"a.thor", 1}, {"b.thor", 2}, {"c.thor", 5}}, ""},
        {"CR LF like LF, last row without line feed",
         "1 a.thor\r\n2 b.thor\r\n5 c.thor",
         {{"a.thor", 1}, {"b.thor", 2}, {"c.thor", 5}},
         ""},
        {"comments and blank lines skipped",
         "// patches\n\n   // indented comment\n \t \n7 a.thor\n",
         {{"a.thor", 7}},
         ""},
        {"unicode white space trims and splits",
         "\xE3\x80\x80"
         "3\xC2\xA0"
         "a.thor\xE2\x80\xA8\n",
         {{"a.thor", 3}},
         ""},
        {"plus sign", "+7 a.thor", {{"a.thor", 7}}, ""},
        {"largest index", "18446744073709551615 a.thor", {{"a.thor", 18446744073709551615ull}}, ""},
        {"gaps allowed", "1 a.thor\n1000 b.thor", {{"a.thor", 1}, {"b.thor", 1000}}, ""},
        {"names compare case-sensitively", "1 A.thor\n2 a.thor", {{"A.thor", 1}, {"a.thor", 2}}, ""},
        {"name characters", "1 Patch_01.thor\n2 a-b.c.thor", {{"Patch_01.thor", 1}, {"a-b.c.thor", 2}}, ""},

        {"first index 0", "0 a.thor", {}, "MANIFEST_ORDER: indice repetido/fora de ordem"},
        {"repeated index", "3 a.thor\n3 b.thor", {}, "MANIFEST_ORDER: indice repetido/fora de ordem"},
        {"descending index", "3 a.thor\n2 b.thor", {}, "MANIFEST_ORDER: indice repetido/fora de ordem"},
        {"three fields, line counted past comments", "// c\n\n1 a.thor x", {}, "MANIFEST_ROW: linha 3 invalida"},
        {"one field", "1 a.thor\n2", {}, "MANIFEST_ROW: linha 2 invalida"},
        {"trailing comment is a field", "1 a.thor // old", {}, "MANIFEST_ROW: linha 1 invalida"},
        {"space inside a name", "1 my patch.thor", {}, "MANIFEST_ROW: linha 1 invalida"},
        {"byte-order mark is not a comment", bom + "// two words\n1 a.thor", {}, "MANIFEST_ROW: linha 1 invalida"},
        {"byte-order mark before a short comment",
         bom + "// c\n1 a.thor",
         {},
         "MANIFEST_INDEX: invalid digit found in string"},
        {"byte-order mark before a row", bom + "1 a.thor", {}, "MANIFEST_INDEX: invalid digit found in string"},
        {"negative index", "-7 a.thor", {}, "MANIFEST_INDEX: invalid digit found in string"},
        {"letters after digits", "7a a.thor", {}, "MANIFEST_INDEX: invalid digit found in string"},
        {"hexadecimal", "0x7 a.thor", {}, "MANIFEST_INDEX: invalid digit found in string"},
        {"lone plus", "+ a.thor", {}, "MANIFEST_INDEX: invalid digit found in string"},
        {"two plus signs", "++7 a.thor", {}, "MANIFEST_INDEX: invalid digit found in string"},
        {"beyond 64 bits", "18446744073709551616 a.thor", {}, "MANIFEST_INDEX: number too large to fit in target type"},
        {"upper-case extension", "1 patch.THOR", {}, "MANIFEST_NAME"},
        {"extra extension", "1 patch.thor.bak", {}, "MANIFEST_NAME"},
        {"leading dot", "1 .hidden.thor", {}, "MANIFEST_NAME"},
        {"only the extension", "1 .thor", {}, "MANIFEST_NAME"},
        {"double dot", "1 a..b.thor", {}, "MANIFEST_NAME"},
        {"slash", "1 dir/p.thor", {}, "MANIFEST_NAME"},
        {"backslash", "1 dir\\p.thor", {}, "MANIFEST_NAME"},
        {"accented letter", "1 p\xC3\xA1tch.thor", {}, "MANIFEST_NAME"},
        {"duplicate name", "1 a.thor\n2 a.thor", {}, "MANIFEST_DUPLICATE_NAME"},
        {"first bad row wins", "2 a.thor\n1 b\n", {}, "MANIFEST_ORDER: indice repetido/fora de ordem"},
        {"only comments and blanks", "// a\n\n  \r\n// b", {}, "MANIFEST_EMPTY"},
        {"empty text", "", {}, "MANIFEST_EMPTY"},
    };
}

TEST(ParseManifest, TableOfLists) {
    for (const ParseCase& c : parse_cases()) {
        SCOPED_TRACE(c.label);
        auto manifest = parse_manifest(c.text);
        // An empty failure text marks a list that must parse, so a refusal row without its text
        // would be tested as a success.
        if (c.failure.empty()) {
            ASSERT_TRUE(manifest) << full_text(manifest.error());
            EXPECT_EQ(manifest->entries, c.entries);
        } else {
            ASSERT_FALSE(manifest);
            EXPECT_EQ(full_text(manifest.error()), c.failure);
        }
    }
}

TEST(ParseManifest, IndexFailureKeepsTheParserMessageAsCause) {
    auto manifest = parse_manifest("x a.thor");
    ASSERT_FALSE(manifest);
    // full_text shows this chain as one string joined by ": "; here the two messages must be
    // separate links, the code first and its cause after it.
    EXPECT_EQ(error_chain(manifest.error()),
              (std::vector<std::string>{"MANIFEST_INDEX", "invalid digit found in string"}));
}

// The comparison is strict and goes by index, not by position: after 2 only the patch with index 5
// is pending.
TEST(PendingPatches, IsTheTailAboveTheLastAppliedIndex) {
    const Manifest manifest{{{"a.thor", 1}, {"b.thor", 2}, {"c.thor", 5}}};
    EXPECT_EQ(pending_patches(manifest, 2), (std::vector<ManifestEntry>{{"c.thor", 5}}));
    EXPECT_EQ(pending_patches(manifest, 0), manifest.entries);
    // Index 3 is not in the list; the tail still starts at the first entry above it.
    EXPECT_EQ(pending_patches(manifest, 3), (std::vector<ManifestEntry>{{"c.thor", 5}}));
    EXPECT_TRUE(pending_patches(manifest, 5).empty());
    // An applied index beyond the newest entry gives an empty tail, not an error.
    EXPECT_TRUE(pending_patches(manifest, 7).empty());
}

TEST(LastEntry, IsTheNewestPatchOrFails) {
    auto last = last_entry(Manifest{{{"a.thor", 1}, {"c.thor", 5}}});
    ASSERT_TRUE(last);
    EXPECT_EQ(*last, (ManifestEntry{"c.thor", 5}));
    // Built directly, because parse_manifest refuses a list without rows and could not supply an
    // empty Manifest.
    auto none = last_entry(Manifest{});
    ASSERT_FALSE(none);
    EXPECT_EQ(full_text(none.error()), "MANIFEST_LAST");
}

}  // namespace
}  // namespace tarvo::test
